// The per-user store of master keys behind the data-protection stand-in.
//
// Layout (store_layout.h): <data home>/velmor/protect/, a directory of
// mode 0700 owned by the user, holding one key file per master key (named by
// the key's id in hex, mode 0600; format in key_file.h) and a file "preferred"
// naming the key that new blobs use. Keys are kept for ever so that every
// blob made still opens.
//
// A store is of one of two kinds, chosen when it is made: where a login
// keyring is there (Secret Service, unlocked), the store is bound to it: a
// file "login-keyring" names the store's random id, the keyring holds the
// store's wrapping key under that id, and every key file holds its master key
// only wrapped (format version 2). Elsewhere the key files hold the master
// keys in the clear (version 1), protected by the files' permissions. Only the
// store command (store_admin.h) changes a store's kind.
//
// Every use checks the store again: the directories from the data home down
// must still pass their rules and the files must still be the ones read, or
// they are read and checked anew. A key the store no longer holds is never
// used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/key_file.h"
#include "platform/linux/private_file.h"
#include "platform/linux/store_layout.h"

namespace keystore {

using keyfile::kIdSize;
using keyfile::kKeySize;
using KeyId = keyfile::KeyId;
using StoreId = keyfile::StoreId;

constexpr const char* kPreferredName = storelayout::kPreferredName;
constexpr const char* kBindingName = storelayout::kBindingName;

// A master key in guarded memory, valid while `holder` (or any copy of it)
// lives.
struct MasterKey {
    KeyId id{};
    const unsigned char* key = nullptr;
    std::shared_ptr<const unsigned char> holder;
};

// The outcome of a store operation: empty, or what failed, naming the path and
// the rule it breaks. The protection calls report every failure here as
// NTE_BAD_KEY_STATE.
struct Status {
    std::string problem;
    bool ok() const { return problem.empty(); }
};

// The directory the store lives in for the current environment.
std::string StoreDirectory();

// The key for new blobs, created on first use. Only a store without a
// preferred key gets a new one; a key that exists but cannot be used is
// refused and left exactly as it is.
Status PreferredKey(MasterKey& out);

// The key with the given id, for opening a blob. Never creates anything.
Status KeyById(const KeyId& id, MasterKey& out);

// Drops what this process has read from stores, so the next call reads the
// files again.
void ForgetLoadedKeys();

// A key's file name (its id in lowercase hex), and back.
std::string IdName(const KeyId& id);
bool ParseId(const char* text, KeyId& id);

// A key file read and checked: its header's fields, what was examined and,
// when it was opened, the master key in guarded memory (read-only).
struct KeyFile {
    KeyId id{};
    std::uint64_t created = 0;
    unsigned version = 0;
    struct stat file {};
    std::shared_ptr<unsigned char> key;
};

// Gives a bound store's wrapping key when one of its keys is opened: fills
// `wrapping` (kWrappingKeySize bytes), or says why it cannot.
using WrappingSource = std::function<std::string(unsigned char* wrapping)>;

// Reads and checks the key file of `id` in the open store directory `dir`
// (at `dirPath`), of the store's kind: format 2 in a store bound to the login
// keyring (`bound`), format 1 otherwise. With `wrapping` it opens the master
// key too, asking `wrapping` for a bound store's key only once the file has
// passed its checks. kRefused comes with the problem, naming the file.
privatefile::ReadOutcome ReadKeyFile(int dir, const std::string& dirPath, const KeyId& id,
                                     const std::optional<StoreId>& bound,
                                     const WrappingSource* wrapping, KeyFile& out,
                                     privatefile::Problem& problem);

// Reads the store's binding in the open store directory `dir`: `bound` is
// set for a store bound to the login keyring and left empty for one that is
// not. A binding file that is there but unusable is a problem.
privatefile::Problem ReadBinding(int dir, const std::string& dirPath,
                                 std::optional<StoreId>& bound);

// Ends the process at a named step when VELMOR_TEST_STOP_AT names it: tests
// show with it that a process stopped anywhere leaves a whole store.
void TestStop(const std::string& step);

// Opens the existing store (never creating anything), checking every
// directory from the data home down: `dir` is protect/, `parent` velmor/.
// `absent` is set when it fails because a directory of the store is not
// there (rather than for a rule one that is there breaks).
privatefile::Problem OpenExistingStore(privatefile::FileDescriptor& parent,
                                       privatefile::FileDescriptor& dir, storelayout::Paths& paths,
                                       bool& absent);

} // namespace keystore

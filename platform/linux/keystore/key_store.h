// The per-user store of master keys behind the data-protection stand-in: what
// the protection calls ask of it.
//
// Layout (layout.h): <data home>/velmor/protect/, a directory of mode 0700
// owned by the user, holding one key file per master key (named by the key's
// id in hex, mode 0600; format in key_file.h) and a file "preferred" naming
// the key that new blobs use. Keys are kept for ever so that every blob made
// still opens.
//
// A store is of one of two kinds, chosen when it is made (first_use.h): where
// a login keyring is there (Secret Service, unlocked), the store is bound to
// it: a file "login-keyring" names the store's random id, the keyring holds
// the store's wrapping key under that id, and every key file holds its master
// key only wrapped (format version 2). Elsewhere the key files hold the
// master keys in the clear (version 1), protected by the files' permissions.
// Only the store command (conversion.h) changes a store's kind.
//
// Every use checks the store again: the directories from the data home down
// must still pass their rules and the files must still be the ones read, or
// they are read and checked anew (cache.h, watch.h). A key the store no
// longer holds is never used.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/keystore/key_file.h"
#include "platform/problem.h"

namespace keystore {

using keyfile::kIdSize;
using keyfile::kKeySize;
using KeyId = keyfile::KeyId;
using StoreId = keyfile::StoreId;

// A master key in guarded memory, valid while `holder` (or any copy of it)
// lives.
struct MasterKey {
    KeyId id{};
    const unsigned char* key = nullptr;
    std::shared_ptr<const unsigned char> holder;
};

// The outcome of a store operation: ok, or what failed (the path and the rule
// it breaks, or the call that failed). The protection calls report every
// failure here as NTE_BAD_KEY_STATE.
struct Status {
    Problem problem;
    bool ok() const { return problem.ok(); }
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

} // namespace keystore

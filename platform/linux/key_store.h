// The per-user store of master keys behind the data-protection stand-in.
//
// Layout: ${XDG_DATA_HOME:-$HOME/.local/share}/velmor/protect/, a directory of
// mode 0700 owned by the user, holding one key file per master key (named by
// the key's id in hex, mode 0600; format in key_file.h) and a file "preferred"
// naming the key that new blobs use. Keys are kept for ever so that every
// blob made still opens.
//
// Every use checks the store again: the directories from the data home down
// must still pass their rules and the files must still be the ones read, or
// they are read and checked anew. A key the store no longer holds is never
// used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/key_file.h"

namespace keystore {

using keyfile::kIdSize;
using keyfile::kKeySize;
using KeyId = keyfile::KeyId;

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

} // namespace keystore

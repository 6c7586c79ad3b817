// The store as the store command opens it: locked against first uses and
// other conversions, its contents listed and checked, and what an interrupted
// conversion left behind removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/hex.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/keystore/test_stop.h"
#include "platform/linux/private_file.h"

namespace storeadmin {

using StoreKey = keystore::KeyFile;

inline void Step(const std::string& name) {
    keystore::TestStop(name);
}

inline std::string StoreHex(const keystore::StoreId& store) {
    return hex::Encode(store.data(), store.size());
}

// "cannot remove <path>: <why>" and "cannot open <path>: <why>".
privatefile::Problem CannotRemove(const std::string& path, int err);
privatefile::Problem CannotOpen(const std::string& path, int err);

// The rule a file or directory standing where a directory must be breaks.
std::string NotADirectory();

// What the store directory holds: its key files' ids, its preferred key.
struct Contents {
    std::vector<keystore::KeyId> ids;
    std::optional<keystore::KeyId> preferred;
};

// Lists the store, refusing anything that is not a file of a store (the
// temporaries of a key being written are passed over).
privatefile::Problem List(int dir, const std::string& path, Contents& contents);

// Reads one key file of the store's kind; with `wrapping` (bound stores) or
// for a plain store, opens the master key too when `open` is set.
privatefile::Problem ReadKey(int dir, const std::string& path, const keystore::KeyId& id,
                             const std::optional<keystore::StoreId>& bound,
                             const unsigned char* wrapping, bool open, StoreKey& out);

// The store, open and locked against first uses and other conversions, with
// what an interrupted conversion left removed.
struct OpenStore {
    privatefile::FileDescriptor velmor;
    privatefile::FileDescriptor dir;
    std::string path;
    std::string velmorPath;
    std::optional<privatefile::DirectoryLock> lock;
    std::optional<keystore::StoreId> bound;
    bool cleaned = false;
    privatefile::Problem
        leftover; // what stopped the removal of an interrupted conversion's leftovers
};

// Removes a directory of store files (one level), after deleting the keyring
// item of the store it held when that is not `live`'s.
privatefile::Problem RemoveLeftover(int velmor, const std::string& velmorPath,
                                    const std::string& storePath,
                                    const std::optional<keystore::StoreId>& live, bool& removed);

// Returns false with `problem` empty when there is no store.
bool Open(OpenStore& store, privatefile::Problem& problem);

// The report's line on what an interrupted conversion left, if anything.
std::string LeftoverNote(const OpenStore& store);

} // namespace storeadmin

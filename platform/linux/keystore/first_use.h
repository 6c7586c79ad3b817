// A store's first key: deciding how the store keeps its keys (bound to the
// login keyring or in the clear) and making the key that becomes its
// preferred one. The caller holds the store's lock.
#pragma once

#include <optional>
#include <string>

#include <sodium.h>

#include "platform/linux/keystore/key_file.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"

namespace keystore {

// How new keys of a store are kept: wrapped under `wrapping` for a store
// bound to the login keyring, in the clear (file permissions only) otherwise.
struct Kind {
    std::optional<StoreId> bound;
    unsigned char wrapping[keyfile::kWrappingKeySize] = {};
    Kind() = default;
    Kind(const Kind&) = delete;
    Kind& operator=(const Kind&) = delete;
    ~Kind() { sodium_memzero(wrapping, sizeof wrapping); }
};

enum class Created { kMade, kLostRace, kFailed };

// Makes a new master key of the store's kind and tries to make it the
// preferred one, filling `out`. Returns kLostRace when another process
// published its key first; that key is then the one to use.
Created CreateKey(int dir, const std::string& dirPath, const Kind& kind, MasterKey& out,
                  privatefile::Problem& problem);

// Decides how the first key of a store without a preferred key is kept, with
// the store locked: as the store's binding says; in the clear when it holds
// keys already (a store is never changed silently); and for a new store,
// bound to the login keyring when one is there and unlocked.
privatefile::Problem DecideKind(int dir, const std::string& dirPath, Kind& kind);

// "cannot make the key store <dir>: <why>".
privatefile::Problem CannotMakeStore(const std::string& dirPath, const std::string& why);

// Why a new store cannot be made while the login keyring is as `presence`
// says (`why` its words): nothing (ok) when it is there and unlocked or not
// there at all.
privatefile::Problem NewStoreRefusal(loginkeyring::Presence presence, const std::string& dirPath,
                                     const std::string& why);

} // namespace keystore

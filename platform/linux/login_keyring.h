// The wrapping keys of login-bound key stores, kept as secret items in the
// user's login keyring through the Secret Service D-Bus interface (libsecret).
//
// One item per store: schema kSchemaName, attribute "store" = the store's id
// in hex, in the default collection (the login keyring, which the system
// unlocks with the user's password at login). Nothing here ever asks for an
// unlock or shows a prompt: a locked keyring is a failure that says so. The
// secret travels over libsecret's encrypted session with the daemon.
#pragma once

#include "platform/linux/keystore/key_file.h"

#include <cstddef>
#include <string>

namespace loginkeyring {

constexpr const char* kSchemaName = "example.velmor.PasswordEncrypt.WrappingKey";
using keyfile::kWrappingKeySize;
using keyfile::StoreId;

enum class Presence {
    kAvailable, // a Secret Service answers and its default collection is unlocked
    kAbsent, // no session bus, no Secret Service (running or activatable), or no default collection
    kLocked, // the default collection is locked
    kFailed  // something went wrong on the way; `why` says what
};

// Whether a login keyring can take a new store's wrapping key now. `why`
// explains every answer but kAvailable.
Presence Probe(std::string& why);

// Whether a session bus with a Secret Service (owned or activatable) is there,
// without starting anything.
bool ServiceReachable(std::string& why);

// Makes a random wrapping key for `store` and keeps it in the default
// collection, labelled with the program's name and `storePath`. The key is
// written to `key` (the caller wipes it). Returns an empty string, or what
// failed.
std::string CreateWrappingKey(const StoreId& store, const std::string& storePath,
                              unsigned char key[kWrappingKeySize]);

// Fetches the wrapping key of `store` into `key`. Returns an empty string, or
// what failed (the keyring is locked, absent, or holds no key for the store:
// then `missing`, when given, is set). A keyring that is locked and shows no
// item of the store is locked, never missing: a locked collection may hide
// its items from a search. The item fetched is watched from then on (see
// TakeItemChange).
std::string LoadWrappingKey(const StoreId& store, unsigned char key[kWrappingKeySize],
                            bool* missing = nullptr);

// Whether a wrapping key item fetched by this process may have changed since:
// the item or its collection was deleted or changed, or the Secret Service
// went away or was replaced. The Secret Service's signals are noted as they
// arrive on the bus, so the answer costs no question to the keyring. True at
// most once per change: whoever holds keys opened with the item forgets them
// and fetches it again.
bool TakeItemChange();

// Deletes the wrapping key of `store` made for the store at `storePath`; an
// absent item is not an error, but a locked keyring that shows none is. The
// item's path is compared canonically, however either was spelled. An item of
// the same store id made for another path (the original of a copied store) is
// left, and `kept`, when given, is set.
std::string DeleteWrappingKey(const StoreId& store, const std::string& storePath,
                              bool* kept = nullptr);

enum class ItemState {
    kPresent, // there, in an unlocked keyring
    kLocked,  // there, or perhaps there, in a locked keyring
    kMissing, // the keyring is there and unlocked and holds no item of the store
    kUnknown  // the keyring cannot be asked
};

// How the item of `store` stands, for people, in the user's language:
// present, present and locked, missing, or why it cannot be told.
std::string DescribeItem(const StoreId& store, ItemState& state);

// The label the item of a store at `storePath` carries: the same in every
// language, since the store's own item is found by it. The path is the
// store's canonical one (links and "..", "." and repeated slashes resolved),
// so that every spelling of it names one item.
std::string ItemLabel(const std::string& storePath);

} // namespace loginkeyring

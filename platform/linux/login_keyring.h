// The wrapping keys of login-bound key stores, kept as secret items in the
// user's login keyring through the Secret Service D-Bus interface (libsecret).
//
// One item per store: schema kSchemaName, attribute "store" = the store's id
// in hex, in the default collection (the login keyring, which the system
// unlocks with the user's password at login). Nothing here ever asks for an
// unlock or shows a prompt: a locked keyring is a failure that says so. The
// secret travels over libsecret's encrypted session with the daemon.
#pragma once

#include "platform/linux/key_file.h"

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
// then `missing`, when given, is set).
std::string LoadWrappingKey(const StoreId& store, unsigned char key[kWrappingKeySize],
                            bool* missing = nullptr);

// Deletes the wrapping key of `store` made for the store at `storePath`; an
// absent item is not an error. An item of the same store id made for another
// path (the original of a copied store) is left, and `kept`, when given, is
// set.
std::string DeleteWrappingKey(const StoreId& store, const std::string& storePath,
                              bool* kept = nullptr);

// How the item of `store` stands, for people, in the user's language:
// present, present and locked, missing, or why it cannot be told.
std::string DescribeItem(const StoreId& store);

// The label the item of a store at `storePath` carries: the same in every
// language, since the store's own item is found by it.
std::string ItemLabel(const std::string& storePath);

} // namespace loginkeyring

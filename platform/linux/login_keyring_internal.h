// What the login keyring's three files share: owners of what GLib and
// libsecret hand over, the Secret Service's bus name and the bus's time limit,
// the keyring's words for a failure, and the calls one file makes of another.
// login_keyring_service.cpp reaches the Secret Service (the session bus, the
// daemon, a session with it); login_keyring_items.cpp makes, fetches, deletes
// and describes the stores' items; login_keyring_watch.cpp follows the
// Secret Service's signals on the bus for the items fetched.
#pragma once

#include "platform/linux/login_keyring.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace loginkeyring {

// What GLib hands over, each with the call that frees it: every return frees
// what is held.
template <auto Free> struct Freer {
    template <typename T> void operator()(T* held) const { Free(held); }
};
template <typename T, auto Free> using Owned = std::unique_ptr<T, Freer<Free>>;
template <typename T> using Ref = Owned<T, g_object_unref>;
using Variant = Owned<GVariant, g_variant_unref>;
using VariantIter = Owned<GVariantIter, g_variant_iter_free>;
using HashTable = Owned<GHashTable, g_hash_table_unref>;
using Value = Owned<SecretValue, secret_value_unref>;
using GText = Owned<gchar, g_free>;

// A list of keyring items, with a reference to each.
inline void FreeItems(GList* items) {
    g_list_free_full(items, g_object_unref);
}
using Items = Owned<GList, FreeItems>;

inline constexpr const char* kSecretsName = "org.freedesktop.secrets";
// How long a question to the bus or the keyring may take before it counts as
// unanswered.
inline constexpr int kBusTimeoutMs = 5000;

// What GLib or the keyring said went wrong (UTF-8, as D-Bus and GLib's own
// translations are), in the messages' character set. The error stays its
// owner's: each is held by a g_autoptr(GError), which frees it.
std::string Text(const GError* error);

// The failure text for a locked keyring.
std::string LockedText();

// From login_keyring_service.cpp:
// The shared session bus connection; null with `why` said when there is none.
Ref<GDBusConnection> ConnectSessionBus(std::string& why);

// An encrypted session with the daemon, new for every use: a daemon that
// restarted since the last one is found again. Null with `why` said.
Ref<SecretService> OpenService(std::string& why);

// From login_keyring_watch.cpp:
// Puts the filter on the shared session bus connection (once per connection)
// and asks the bus for the Secret Service's signals. False where it cannot:
// then what is fetched is not watched, and the caller is told of a change at
// once, so that nothing is kept unwatched.
bool StartWatching(std::string& why);

// How many signals of any item the filter has seen so far.
unsigned ItemEvents();

// Watches the item at `objectPath` and its collection from now on.
void WatchItem(const std::string& objectPath);

// Tells the next TakeItemChange of a change: for an item fetched unwatched,
// or while another item changed.
void NoteChange();

} // namespace loginkeyring

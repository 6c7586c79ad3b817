#include "platform/linux/login_keyring.h"

#include "platform/hex.h"
#include "platform/messages.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <sys/stat.h>

namespace loginkeyring {

static bool Reachable(std::string& why, bool& broken);

namespace {

// The failure text for a locked keyring.
std::string LockedText() {
    // TRANSLATORS: a reason, shown alone or after "cannot ...: ".
    return Localized("the login keyring is locked; unlock it (for example by logging in again or "
                     "with the desktop's keyring manager) and try again");
}

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kStoreAttribute = "store";
// How long a question to the bus or the keyring may take before it counts as
// unanswered.
constexpr int kBusTimeoutMs = 5000;
// The same for the first question to the keyring, which may start it.
constexpr int kStartTimeoutMs = 10000;

const SecretSchema& Schema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = kSchemaName;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = kStoreAttribute;
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return schema;
}

// GDBus keeps a worker thread that a forked child does not have: a child of a
// process that has used the bus would wait for ever on its first call.
volatile bool g_used = false;
volatile bool g_forkedAfterUse = false;
std::once_flag g_atFork;

bool ForkedAfterUse(std::string& why) {
    std::call_once(g_atFork,
                   [] { pthread_atfork(nullptr, nullptr, [] { g_forkedAfterUse = g_used; }); });
    if (g_forkedAfterUse) {
        why = Localized("cannot reach the login keyring from a process forked after its parent "
                        "used the session bus");
        return true;
    }
    return false;
}

// What GLib or the keyring said went wrong (UTF-8, as D-Bus and GLib's own
// translations are), in the messages' character set.
std::string Text(GError* error) {
    if (error == nullptr || error->message == nullptr) {
        if (error != nullptr) {
            g_error_free(error);
        }
        // TRANSLATORS: the reason after "cannot ...: " when the system gave none.
        return Localized("unknown");
    }
    const std::string text = error->message;
    g_error_free(error);
    return FromUtf8(text);
}

template <typename T> struct Unref {
    void operator()(T* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref<T>>;

// Without an address GLib would start a bus of its own (through dbus-launch
// on X11): where none runs, the answer is that there is none.
bool HasSessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != 0) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return false;
    }
    struct stat info {};
    const std::string bus = std::string(runtime) + "/bus";
    return stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool NameListed(GDBusConnection* bus, const char* method, GVariant* arguments, bool& listed,
                std::string& why) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        // TRANSLATORS: %s is the session bus's reason.
        why = Fill(Localized("cannot ask the session bus about the Secret Service: %s"),
                   {Text(error)});
        return false;
    }
    listed = false;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        listed = owned != FALSE;
    } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        while (g_variant_iter_next(names, "&s", &name)) {
            listed = listed || std::strcmp(name, kSecretsName) == 0;
        }
        g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    return true;
}

std::string StoreHex(const StoreId& store) {
    return hex::Encode(store.data(), store.size());
}

// The shared session bus connection; null with `why` said when there is none.
GDBusConnection* ConnectSessionBus(std::string& why) {
    g_used = true;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        // TRANSLATORS: %s is the session bus's reason.
        why = Fill(Localized("cannot connect to the session bus: %s"), {Text(error)});
    }
    return bus;
}

// An encrypted session with the daemon (libsecret negotiates it), once the
// Secret Service is known to be reachable.
Ref<SecretService> OpenSession(std::string& why) {
    // libsecret's own calls wait 25 s each for a daemon that does not answer
    // (a stopped one, say): a ping with a shorter limit (long enough to start
    // an activatable daemon) fails first.
    GDBusConnection* bus = ConnectSessionBus(why);
    if (bus == nullptr) {
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* pong = g_dbus_connection_call_sync(
        bus, kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (pong == nullptr) {
        // TRANSLATORS: %s is the session bus's reason (often a timeout).
        why = Fill(Localized("the login keyring does not answer: %s"), {Text(error)});
        return nullptr;
    }
    g_variant_unref(pong);
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                      SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) {
        // TRANSLATORS: %s is the keyring's reason.
        why = Fill(Localized("cannot open a session with the login keyring: %s"), {Text(error)});
        return nullptr;
    }
    // A daemon that does not answer fails the call in seconds, not GLib's 25.
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), kBusTimeoutMs);
    return Ref<SecretService>(service);
}

// An encrypted session with the daemon, new for every use: a daemon that
// restarted since the last one is found again.
Ref<SecretService> OpenService(std::string& why) {
    return ServiceReachable(why) ? OpenSession(why) : nullptr;
}

// The store's items, secrets loaded for those that are unlocked; never
// unlocks anything.
GList* FindItems(SecretService* service, const StoreId& store, bool loadSecrets, std::string& why) {
    const std::string id = StoreHex(store);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>(kStoreAttribute),
                        const_cast<char*>(id.c_str()));
    GError* error = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    GList* items =
        secret_service_search_sync(service, &Schema(), attributes, flags, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        // TRANSLATORS: %s is the keyring's reason.
        why = Fill(Localized("cannot search the login keyring: %s"), {Text(error)});
        g_list_free_full(items, g_object_unref);
        return nullptr;
    }
    return items;
}

} // namespace

std::string ItemLabel(const std::string& storePath) {
    // D-Bus strings are UTF-8; a path's other bytes become U+FFFD.
    gchar* path = g_utf8_make_valid(storePath.c_str(), static_cast<gssize>(storePath.size()));
    std::string label =
        std::string("Velmor Password Encrypt: wrapping key of the key store ") + path;
    g_free(path);
    return label;
}

bool ServiceReachable(std::string& why) {
    bool broken = false;
    return Reachable(why, broken);
}

// `broken` tells a bus that answered wrongly from one that is not there.
static bool Reachable(std::string& why, bool& broken) {
    broken = false;
    if (!HasSessionBusAddress()) {
        why = Localized("there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set), so no "
                        "Secret Service");
        return false;
    }
    if (ForkedAfterUse(why)) {
        broken = true;
        return false;
    }
    GDBusConnection* bus = ConnectSessionBus(why);
    if (bus == nullptr) {
        return false;
    }
    // The bus going away must not end the program (GLib's default for the
    // shared connection).
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    Ref<GDBusConnection> hold(bus);
    bool owned = false;
    bool activatable = false;
    if (!NameListed(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName), owned, why) ||
        (!owned && !NameListed(bus, "ListActivatableNames", nullptr, activatable, why))) {
        broken = true;
        return false;
    }
    if (!owned && !activatable) {
        // TRANSLATORS: %s is the Secret Service's bus name, org.freedesktop.secrets.
        why = Fill(Localized("no Secret Service runs on the session bus (nothing owns or can start "
                             "%s)"),
                   {kSecretsName});
        return false;
    }
    return true;
}

Presence Probe(std::string& why) {
    bool broken = false;
    if (!Reachable(why, broken)) {
        return broken ? Presence::kFailed : Presence::kAbsent;
    }
    Ref<SecretService> service = OpenSession(why);
    if (!service) {
        return Presence::kFailed;
    }
    GError* error = nullptr;
    Ref<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) {
        // TRANSLATORS: %s is the keyring's reason.
        why = Fill(Localized("cannot find the login keyring: %s"), {Text(error)});
        return Presence::kFailed;
    }
    if (!collection) {
        why = Localized("the Secret Service has no default keyring");
        return Presence::kAbsent;
    }
    if (secret_collection_get_locked(collection.get())) {
        why = LockedText();
        return Presence::kLocked;
    }
    return Presence::kAvailable;
}

std::string CreateWrappingKey(const StoreId& store, const std::string& storePath,
                              unsigned char key[kWrappingKeySize]) {
    std::string why;
    Ref<SecretService> service = OpenService(why);
    if (!service) {
        return why;
    }
    GError* error = nullptr;
    Ref<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) {
        return Fill(Localized("cannot find the login keyring: %s"), {Text(error)});
    }
    if (!collection) {
        return Localized("the Secret Service has no default keyring to keep the store's key in");
    }
    if (secret_collection_get_locked(collection.get())) {
        return LockedText();
    }
    randombytes_buf(key, kWrappingKeySize);
    // libsecret copies the bytes into its own memory, which it wipes.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key), kWrappingKeySize,
                                          "application/octet-stream");
    const std::string id = StoreHex(store);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>(kStoreAttribute),
                        const_cast<char*>(id.c_str()));
    const std::string label = ItemLabel(storePath);
    Ref<SecretItem> item(secret_item_create_sync(collection.get(), &Schema(), attributes,
                                                 label.c_str(), value, SECRET_ITEM_CREATE_NONE,
                                                 nullptr, &error));
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (!item) {
        sodium_memzero(key, kWrappingKeySize);
        // TRANSLATORS: %s is the keyring's reason.
        return Fill(Localized("cannot keep the store's key in the login keyring: %s"),
                    {Text(error)});
    }
    return {};
}

std::string LoadWrappingKey(const StoreId& store, unsigned char key[kWrappingKeySize],
                            bool* missing) {
    std::string why;
    Ref<SecretService> service = OpenService(why);
    if (!service) {
        return why;
    }
    GList* items = FindItems(service.get(), store, true, why);
    if (!why.empty()) {
        return why;
    }
    bool locked = false;
    bool found = false;
    bool wrongSize = false;
    for (GList* at = items; at != nullptr && !found; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr) {
            continue;
        }
        gsize size = 0;
        const gchar* bytes = secret_value_get(value, &size);
        if (size == kWrappingKeySize) {
            std::memcpy(key, bytes, kWrappingKeySize);
            found = true;
        } else {
            wrongSize = true;
        }
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    if (found) {
        return {};
    }
    if (locked) {
        return LockedText();
    }
    if (wrongSize) {
        // TRANSLATORS: %s is the store's id, 32 hexadecimal digits.
        return Fill(Localized("the login keyring's item for the key store %s does not hold a key "
                              "of the right size"),
                    {StoreHex(store)});
    }
    if (missing != nullptr) {
        *missing = true;
    }
    // TRANSLATORS: %s is the store's id, 32 hexadecimal digits.
    return Fill(Localized("the login keyring holds no key for the key store %s (the store was "
                          "bound to another user's or machine's keyring, or the keyring item was "
                          "deleted)"),
                {StoreHex(store)});
}

std::string DeleteWrappingKey(const StoreId& store, const std::string& storePath, bool* kept) {
    std::string why;
    Ref<SecretService> service = OpenService(why);
    if (!service) {
        return why;
    }
    GList* items = FindItems(service.get(), store, false, why);
    if (!why.empty()) {
        return why;
    }
    // A copy of a store carries the same store id as its original; only the
    // item made for this store's own path is this store's to delete.
    const std::string label = ItemLabel(storePath);
    for (GList* at = items; at != nullptr && why.empty(); at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        gchar* itemLabel = secret_item_get_label(item);
        const bool ours = itemLabel != nullptr && label == itemLabel;
        g_free(itemLabel);
        if (!ours) {
            if (kept != nullptr) {
                *kept = true;
            }
            continue;
        }
        if (secret_item_get_locked(item)) {
            why = LockedText();
            break;
        }
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error)) {
            // TRANSLATORS: %s is the keyring's reason.
            why = Fill(Localized("cannot delete the old key from the login keyring: %s"),
                       {Text(error)});
        }
    }
    g_list_free_full(items, g_object_unref);
    return why;
}

// How a keyring item stands, in the report of the store command: the words
// complete 'wrapping key: login keyring item "<label>" (...): '.
static std::string CannotBeChecked(const std::string& why) {
    // TRANSLATORS: how the store's keyring item stands, after 'wrapping key: login keyring
    // item "<label>" (...): '; %s is why it cannot be checked.
    return Fill(Localized("cannot be checked: %s"), {why});
}

std::string DescribeItem(const StoreId& store) {
    std::string why;
    Ref<SecretService> service = OpenService(why);
    if (!service) {
        return CannotBeChecked(why);
    }
    GList* items = FindItems(service.get(), store, false, why);
    if (!why.empty()) {
        return CannotBeChecked(why);
    }
    enum { kMissing, kLocked, kPresent } state = kMissing;
    for (GList* at = items; at != nullptr && state != kPresent; at = at->next) {
        state = secret_item_get_locked(static_cast<SecretItem*>(at->data)) ? kLocked : kPresent;
    }
    g_list_free_full(items, g_object_unref);
    // The words complete 'wrapping key: login keyring item "<label>" (...): '.
    if (state == kPresent) {
        // TRANSLATORS: how the store's keyring item stands, after 'wrapping key: login
        // keyring item "<label>" (...): '.
        return Localized("present");
    }
    if (state == kLocked) {
        // TRANSLATORS: as for "present": the item is there, in a locked keyring.
        return Localized("present, locked");
    }
    // TRANSLATORS: as for "present": there is no such item.
    return Localized("missing");
}

} // namespace loginkeyring

#include "platform/linux/login_keyring.h"

#include "platform/hex.h"
#include "platform/messages.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include <pthread.h>
#include <sys/stat.h>

namespace loginkeyring {
namespace {

bool Reachable(std::string& why, bool& broken);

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
std::atomic<bool> g_used{false};
std::atomic<bool> g_forkedAfterUse{false};
std::once_flag g_atFork;

bool ForkedAfterUse(std::string& why) {
    std::call_once(g_atFork, [] {
        pthread_atfork(nullptr, nullptr, [] { g_forkedAfterUse = g_used.load(); });
    });
    if (g_forkedAfterUse) {
        why = Localized("cannot reach the login keyring from a process forked after its parent "
                        "used the session bus");
        return true;
    }
    return false;
}

// What GLib or the keyring said went wrong (UTF-8, as D-Bus and GLib's own
// translations are), in the messages' character set. The error stays its
// owner's: each is held by a g_autoptr(GError), which frees it.
std::string Text(const GError* error) {
    if (error == nullptr || error->message == nullptr) {
        // TRANSLATORS: the reason after "cannot ...: " when the system gave none.
        return Localized("unknown");
    }
    return FromUtf8(error->message);
}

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
void FreeItems(GList* items) {
    g_list_free_full(items, g_object_unref);
}
using Items = Owned<GList, FreeItems>;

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
    g_autoptr(GError) error = nullptr;
    const Variant reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &error));
    if (!reply) {
        // TRANSLATORS: %s is the session bus's reason.
        why = Fill(Localized("cannot ask the session bus about the Secret Service: %s"),
                   {Text(error)});
        return false;
    }
    listed = false;
    if (g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(b)"))) {
        gboolean owned = FALSE;
        g_variant_get(reply.get(), "(b)", &owned);
        listed = owned != FALSE;
    } else if (g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(as)"))) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        const VariantIter names(iter);
        const gchar* name = nullptr;
        while (g_variant_iter_next(names.get(), "&s", &name)) {
            listed = listed || std::strcmp(name, kSecretsName) == 0;
        }
    }
    return true;
}

std::string StoreHex(const StoreId& store) {
    return hex::Encode(store.data(), store.size());
}

// The shared session bus connection; null with `why` said when there is none.
Ref<GDBusConnection> ConnectSessionBus(std::string& why) {
    g_used = true;
    g_autoptr(GError) error = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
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
    const Ref<GDBusConnection> bus = ConnectSessionBus(why);
    if (!bus) {
        return nullptr;
    }
    g_autoptr(GError) error = nullptr;
    const Variant pong(g_dbus_connection_call_sync(
        bus.get(), kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr, &error));
    if (!pong) {
        // TRANSLATORS: %s is the session bus's reason (often a timeout).
        why = Fill(Localized("the login keyring does not answer: %s"), {Text(error)});
        return nullptr;
    }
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

// The attributes that name the store whose id is `id` (in hex) to the
// keyring; they point into `id`, which must outlive them.
GHashTable* StoreAttributes(const std::string& id) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>(kStoreAttribute),
                        const_cast<char*>(id.c_str()));
    return attributes;
}

// The store's items, secrets loaded for those that are unlocked; never
// unlocks anything.
Items FindItems(SecretService* service, const StoreId& store, bool loadSecrets, std::string& why) {
    const std::string id = StoreHex(store);
    const HashTable attributes(StoreAttributes(id));
    g_autoptr(GError) error = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    Items items(
        secret_service_search_sync(service, &Schema(), attributes.get(), flags, nullptr, &error));
    if (error != nullptr) {
        // TRANSLATORS: %s is the keyring's reason.
        why = Fill(Localized("cannot search the login keyring: %s"), {Text(error)});
        return nullptr;
    }
    return items;
}

// The default collection's state: `locked` and `none` (no default
// collection at all) are set; false with `why` when it cannot be asked.
bool DefaultCollection(SecretService* service, bool& locked, bool& none, std::string& why) {
    g_autoptr(GError) error = nullptr;
    Ref<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) {
        // TRANSLATORS: %s is the keyring's reason.
        why = Fill(Localized("cannot find the login keyring: %s"), {Text(error)});
        return false;
    }
    none = !collection;
    locked = collection && secret_collection_get_locked(collection.get());
    return true;
}

// The store's items as FindItems finds them, and how they stand. A locked
// collection may hide its items from a search (gnome-keyring shows a locked
// keyring's items only once it has been unlocked since it started): finding
// none there says nothing, so the state is then kLocked.
Items Lookup(SecretService* service, const StoreId& store, bool loadSecrets, ItemState& state,
             std::string& why) {
    bool locked = false;
    bool none = false;
    // The collection first: an item added after the search would otherwise
    // be missed together with the collection's state.
    if (!DefaultCollection(service, locked, none, why)) {
        state = ItemState::kUnknown;
        return nullptr;
    }
    Items items = FindItems(service, store, loadSecrets, why);
    if (!why.empty()) {
        state = ItemState::kUnknown;
        return nullptr;
    }
    state = items ? ItemState::kPresent : locked ? ItemState::kLocked : ItemState::kMissing;
    for (GList* at = items.get(); at != nullptr; at = at->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(at->data))) {
            state = ItemState::kLocked;
        } else {
            state = ItemState::kPresent;
            break;
        }
    }
    if (state == ItemState::kLocked) {
        why = LockedText();
    }
    return items;
}

constexpr const char* kLabelPrefix = "Velmor Password Encrypt: wrapping key of the key store ";

// `path` with its links, "." and ".." and repeated slashes resolved, or as it
// is where it cannot be resolved (it is gone, say).
std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string LabelOf(const std::string& path) {
    // D-Bus strings are UTF-8; a path's other bytes become U+FFFD.
    const GText valid(g_utf8_make_valid(path.c_str(), static_cast<gssize>(path.size())));
    return std::string(kLabelPrefix) + valid.get();
}

// Whether an item labelled `label` was made for the store at `storePath`: the
// label names that path as spelled, or canonically, or a path that resolves
// to the same directory (an item made before labels were canonical).
bool LabelNames(const char* label, const std::string& storePath) {
    if (label == nullptr) {
        return false;
    }
    const std::string canonical = CanonicalPath(storePath);
    if (label == LabelOf(canonical) || label == LabelOf(storePath)) {
        return true;
    }
    const std::size_t prefix = std::strlen(kLabelPrefix);
    if (std::strncmp(label, kLabelPrefix, prefix) != 0 || label[prefix] != '/') {
        return false;
    }
    char resolved[PATH_MAX];
    return realpath(label + prefix, resolved) != nullptr && canonical == resolved;
}

// What this process watches of the items it fetched. The bus's filter runs on
// GDBus's own thread for every message that arrives, so it only compares
// names under a mutex and sets a flag.
struct ItemWatch {
    std::mutex mutex;
    std::set<std::string> items;       // object paths of the items fetched
    std::set<std::string> collections; // and of their collections
    Ref<GDBusConnection> bus;          // the connection the filter sits on
    std::atomic<bool> changed{false};
    std::atomic<unsigned> events{0}; // item signals of any item, counted
};

ItemWatch& Watched() {
    static ItemWatch* watch = new ItemWatch; // used by the bus's thread until exit
    return *watch;
}

constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

// The first argument of a signal, when it is a string or an object path.
bool FirstArgument(GDBusMessage* message, std::string& argument) {
    GVariant* body = g_dbus_message_get_body(message);
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) ||
        g_variant_n_children(body) == 0) {
        return false;
    }
    const Variant first(g_variant_get_child_value(body, 0));
    const bool text = g_variant_is_of_type(first.get(), G_VARIANT_TYPE_OBJECT_PATH) ||
                      g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING);
    if (text) {
        argument = g_variant_get_string(first.get(), nullptr);
    }
    return text;
}

GDBusMessage* NoteSignal(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) {
        return message;
    }
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (interface == nullptr || member == nullptr) {
        return message;
    }
    const bool itemSignal =
        std::strcmp(interface, kCollectionInterface) == 0 &&
        (std::strcmp(member, "ItemDeleted") == 0 || std::strcmp(member, "ItemChanged") == 0);
    const bool collectionGone = std::strcmp(interface, kServiceInterface) == 0 &&
                                std::strcmp(member, "CollectionDeleted") == 0;
    const bool ownerChanged = std::strcmp(interface, "org.freedesktop.DBus") == 0 &&
                              std::strcmp(member, "NameOwnerChanged") == 0;
    if (!itemSignal && !collectionGone && !ownerChanged) {
        return message;
    }
    std::string argument;
    if (!FirstArgument(message, argument)) {
        return message;
    }
    ItemWatch& watch = Watched();
    std::lock_guard<std::mutex> lock(watch.mutex);
    if (itemSignal) {
        watch.events.fetch_add(1);
    }
    if ((itemSignal && watch.items.count(argument) != 0) ||
        (collectionGone && watch.collections.count(argument) != 0) ||
        (ownerChanged && argument == kSecretsName && !watch.items.empty())) {
        watch.changed = true;
    }
    return message;
}

// Puts the filter on the shared session bus connection (once per connection)
// and asks the bus for the Secret Service's signals. False where it cannot:
// then what is fetched is not watched, and the caller is told of a change at
// once, so that nothing is kept unwatched.
bool StartWatching(std::string& why) {
    Ref<GDBusConnection> bus = ConnectSessionBus(why);
    if (!bus) {
        return false;
    }
    ItemWatch& watch = Watched();
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        if (watch.bus == bus && !g_dbus_connection_is_closed(bus.get())) {
            return true;
        }
    }
    for (const char* rule :
         {"type='signal',interface='org.freedesktop.Secret.Collection'",
          "type='signal',interface='org.freedesktop.Secret.Service',member='CollectionDeleted'",
          "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
          "member='NameOwnerChanged',arg0='org.freedesktop.secrets'"}) {
        g_autoptr(GError) error = nullptr;
        const Variant reply(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "AddMatch", g_variant_new("(s)", rule), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
            nullptr, &error));
        if (!reply) {
            // TRANSLATORS: %s is the session bus's reason.
            why = Fill(Localized("cannot follow the login keyring's changes: %s"), {Text(error)});
            return false;
        }
    }
    g_dbus_connection_add_filter(bus.get(), NoteSignal, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.bus = std::move(bus); // the reference is kept with the filter
    return true;
}

} // namespace

bool TakeItemChange() {
    ItemWatch& watch = Watched();
    if (watch.changed.exchange(false)) {
        return true;
    }
    // Without a bus the signals cannot come: a closed connection is a change.
    std::lock_guard<std::mutex> lock(watch.mutex);
    if (!watch.bus || watch.items.empty() || !g_dbus_connection_is_closed(watch.bus.get())) {
        return false;
    }
    watch.items.clear();
    watch.collections.clear();
    return true;
}

std::string ItemLabel(const std::string& storePath) {
    return LabelOf(CanonicalPath(storePath));
}

bool ServiceReachable(std::string& why) {
    bool broken = false;
    return Reachable(why, broken);
}

namespace {

// `broken` tells a bus that answered wrongly from one that is not there.
bool Reachable(std::string& why, bool& broken) {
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
    const Ref<GDBusConnection> bus = ConnectSessionBus(why);
    if (!bus) {
        return false;
    }
    // The bus going away must not end the program (GLib's default for the
    // shared connection).
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    bool owned = false;
    bool activatable = false;
    if (!NameListed(bus.get(), "NameHasOwner", g_variant_new("(s)", kSecretsName), owned, why) ||
        (!owned && !NameListed(bus.get(), "ListActivatableNames", nullptr, activatable, why))) {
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

} // namespace

Presence Probe(std::string& why) {
    bool broken = false;
    if (!Reachable(why, broken)) {
        return broken ? Presence::kFailed : Presence::kAbsent;
    }
    Ref<SecretService> service = OpenSession(why);
    if (!service) {
        return Presence::kFailed;
    }
    g_autoptr(GError) error = nullptr;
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
    g_autoptr(GError) error = nullptr;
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
    const Value value(secret_value_new(reinterpret_cast<const gchar*>(key), kWrappingKeySize,
                                       "application/octet-stream"));
    const std::string id = StoreHex(store);
    const HashTable attributes(StoreAttributes(id));
    const std::string label = ItemLabel(storePath);
    const Ref<SecretItem> item(secret_item_create_sync(collection.get(), &Schema(),
                                                       attributes.get(), label.c_str(), value.get(),
                                                       SECRET_ITEM_CREATE_NONE, nullptr, &error));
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
    // Watching starts before the search, so that nothing that happens to the
    // item after it is fetched goes unnoticed.
    std::string unwatched;
    const bool watching = StartWatching(unwatched);
    ItemWatch& watch = Watched();
    const unsigned events = watch.events.load();
    ItemState state = ItemState::kUnknown;
    const Items items = Lookup(service.get(), store, true, state, why);
    if (state == ItemState::kUnknown) {
        return why;
    }
    bool found = false;
    bool wrongSize = false;
    for (GList* at = items.get(); at != nullptr && !found; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) {
            continue;
        }
        const Value value(secret_item_get_secret(item));
        if (!value) {
            continue;
        }
        gsize size = 0;
        const gchar* bytes = secret_value_get(value.get(), &size);
        if (size == kWrappingKeySize) {
            std::memcpy(key, bytes, kWrappingKeySize);
            found = true;
            // Items live below their collection's object path.
            const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
            std::lock_guard<std::mutex> lock(watch.mutex);
            watch.items.insert(path);
            watch.collections.insert(path.substr(0, path.rfind('/')));
        } else {
            wrongSize = true;
        }
    }
    if (found) {
        if (!watching || watch.events.load() != events) {
            // Unwatched, or an item changed while this one was fetched: the
            // next use fetches it again.
            watch.changed = true;
        }
        return {};
    }
    if (state == ItemState::kLocked) {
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
    // TRANSLATORS: %s is the store's id, 32 hexadecimal digits; 'velmor-protect store
    // --start-over' is a command and stays as it is.
    return Fill(Localized("the login keyring holds no key for the key store %s (the keyring was "
                          "reset or replaced, its item was deleted, or the store was bound to "
                          "another user's or machine's keyring): strings protected with this "
                          "store cannot be opened unless that keyring comes back; "
                          "'velmor-protect store --start-over' sets the store aside and lets the "
                          "next protection make a new one"),
                {StoreHex(store)});
}

std::string DeleteWrappingKey(const StoreId& store, const std::string& storePath, bool* kept) {
    std::string why;
    Ref<SecretService> service = OpenService(why);
    if (!service) {
        return why;
    }
    ItemState state = ItemState::kUnknown;
    const Items items = Lookup(service.get(), store, false, state, why);
    if (state == ItemState::kUnknown) {
        return why;
    }
    if (!items) {
        // None found in a locked keyring may be one hidden there.
        return state == ItemState::kLocked ? why : std::string();
    }
    why.clear();
    // A copy of a store carries the same store id as its original; only the
    // item made for this store's own path is this store's to delete.
    for (GList* at = items.get(); at != nullptr && why.empty(); at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        const bool ours = LabelNames(GText(secret_item_get_label(item)).get(), storePath);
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
        g_autoptr(GError) error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error)) {
            // TRANSLATORS: %s is the keyring's reason.
            why = Fill(Localized("cannot delete the old key from the login keyring: %s"),
                       {Text(error)});
        }
    }
    return why;
}

namespace {

// How a keyring item stands, in the report of the store command: the words
// complete 'wrapping key: login keyring item "<label>" (...): '.
std::string CannotBeChecked(const std::string& why) {
    // TRANSLATORS: how the store's keyring item stands, after 'wrapping key: login keyring
    // item "<label>" (...): '; %s is why it cannot be checked.
    return Fill(Localized("cannot be checked: %s"), {why});
}

} // namespace

std::string DescribeItem(const StoreId& store, ItemState& state) {
    std::string why;
    state = ItemState::kUnknown;
    Ref<SecretService> service = OpenService(why);
    if (!service) {
        return CannotBeChecked(why);
    }
    const bool seen = Lookup(service.get(), store, false, state, why) != nullptr;
    // The words complete 'wrapping key: login keyring item "<label>" (...): '.
    switch (state) {
    case ItemState::kPresent:
        // TRANSLATORS: how the store's keyring item stands, after 'wrapping key: login
        // keyring item "<label>" (...): '.
        return Localized("present");
    case ItemState::kLocked:
        // TRANSLATORS: as for "present": the item is there, in a locked keyring.
        return seen ? Localized("present, locked") : CannotBeChecked(why);
    case ItemState::kMissing:
        // TRANSLATORS: as for "present": there is no such item.
        return Localized("missing");
    case ItemState::kUnknown:
        break;
    }
    return CannotBeChecked(why);
}

} // namespace loginkeyring

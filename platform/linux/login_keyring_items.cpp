// The stores' items in the login keyring: each store's wrapping key made,
// fetched, deleted and described, found by the store's id and told apart by
// a label that names the store's path.

#include "platform/linux/login_keyring.h"
#include "platform/linux/login_keyring_internal.h"

#include "platform/hex.h"
#include "platform/messages.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace loginkeyring {
namespace {

constexpr const char* kStoreAttribute = "store";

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

std::string StoreHex(const StoreId& store) {
    return hex::Encode(store.data(), store.size());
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

} // namespace

std::string ItemLabel(const std::string& storePath) {
    return LabelOf(CanonicalPath(storePath));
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
    const unsigned events = ItemEvents();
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
            WatchItem(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        } else {
            wrongSize = true;
        }
    }
    if (found) {
        if (!watching || ItemEvents() != events) {
            // Unwatched, or an item changed while this one was fetched: the
            // next use fetches it again.
            NoteChange();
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

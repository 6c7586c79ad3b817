// The items this process fetched, followed on the session bus: a filter on
// the shared connection notes the Secret Service's signals as they arrive (an
// item deleted or changed, a collection deleted, the service's name changing
// owner), so that whoever holds keys opened with an item learns of a change
// without a question to the keyring.

#include "platform/linux/login_keyring.h"
#include "platform/linux/login_keyring_internal.h"

#include "platform/messages.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace loginkeyring {
namespace {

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

} // namespace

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

unsigned ItemEvents() {
    return Watched().events.load();
}

void WatchItem(const std::string& objectPath) {
    ItemWatch& watch = Watched();
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.items.insert(objectPath);
    // Items live below their collection's object path.
    watch.collections.insert(objectPath.substr(0, objectPath.rfind('/')));
}

void NoteChange() {
    Watched().changed = true;
}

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

} // namespace loginkeyring

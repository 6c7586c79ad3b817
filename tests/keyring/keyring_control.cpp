// Locks and unlocks the test's login keyring through the Secret Service, as
// a person would with a keyring manager, without any prompt:
//
//   keyring_control lock      locks the default collection (Service.Lock)
//   keyring_control unlock    unlocks it with the password on standard input
//                             (gnome-keyring's UnlockWithMasterPassword over a
//                             plain session: test keyrings only)
//   keyring_control ready     succeeds once the service runs and has a default
//                             collection
//   keyring_control count     prints how many items (locked or not) carry the
//                             wrapping keys' schema
//   keyring_control delete    deletes every item of that schema, as a person
//                             would in a keyring manager
//   keyring_control replace   deletes the default collection and puts a new,
//                             empty one, unlocked by the password on standard
//                             input, in its place (a reset login keyring)
//
// Exit 0 on success; 1 with the reason on standard error.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kPath = "/org/freedesktop/secrets";

GVariant* Call(GDBusConnection* bus, const char* interface, const char* method, GVariant* arguments,
               const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, interface, method, arguments, G_VARIANT_TYPE(replyType),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "keyring_control: %s failed: %s\n", method, error->message);
        g_error_free(error);
    }
    return reply;
}

std::string DefaultCollection(GDBusConnection* bus) {
    GVariant* reply = Call(bus, "org.freedesktop.Secret.Service", "ReadAlias",
                           g_variant_new("(s)", "default"), "(o)");
    if (reply == nullptr) {
        return {};
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string collection = path;
    g_variant_unref(reply);
    return collection == "/" ? std::string() : collection;
}

// Deletes the object at `path` (an item or a collection); a deletion that
// would need a prompt is a failure.
bool Delete(GDBusConnection* bus, const char* path, const char* interface) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, path, interface, "Delete", nullptr, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "keyring_control: deleting %s failed: %s\n", path, error->message);
        g_error_free(error);
        return false;
    }
    const gchar* prompt = nullptr;
    g_variant_get(reply, "(&o)", &prompt);
    const bool done = std::strcmp(prompt, "/") == 0;
    if (!done) {
        std::fprintf(stderr, "keyring_control: deleting %s needs a prompt\n", path);
    }
    g_variant_unref(reply);
    return done;
}

} // namespace

// A secret for the daemon in a "plain" session of its own (the test's keyring
// password travels in the clear on the test's private bus); `session` holds
// the session's reply while the secret is used. Null when no session opens.
GVariant* PlainSecret(GDBusConnection* bus, const std::string& password, GVariant*& session) {
    session = Call(bus, "org.freedesktop.Secret.Service", "OpenSession",
                   g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (session == nullptr) {
        return nullptr;
    }
    const gchar* sessionPath = nullptr;
    GVariant* output = nullptr;
    g_variant_get(session, "(v&o)", &output, &sessionPath);
    g_variant_unref(output);
    return g_variant_new(
        "(o@ay@ays)", sessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
        "text/plain");
}

int main(int argc, char** argv) {
    const std::string command = argc == 2 ? argv[1] : "";
    if (command != "lock" && command != "unlock" && command != "ready" && command != "count" &&
        command != "delete" && command != "replace") {
        std::fprintf(stderr, "usage: keyring_control lock|unlock|ready|count|delete|replace\n");
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "keyring_control: no session bus: %s\n", error->message);
        return 1;
    }
    // Never starts a service: the test's own daemon must be the one that
    // answers.
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (owner != nullptr) {
        g_variant_get(owner, "(b)", &owned);
        g_variant_unref(owner);
    }
    if (!owned) {
        std::fprintf(stderr, "keyring_control: no Secret Service runs\n");
        return 1;
    }
    const std::string collection = DefaultCollection(bus);
    if (collection.empty()) {
        std::fprintf(stderr, "keyring_control: there is no default collection\n");
        return 1;
    }
    GVariant* reply = nullptr;
    if (command == "ready") {
        return 0;
    }
    if (command == "count" || command == "delete") {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema",
                              "example.velmor.PasswordEncrypt.WrappingKey");
        reply = Call(bus, "org.freedesktop.Secret.Service", "SearchItems",
                     g_variant_new("(a{ss})", &attributes), "(aoao)");
        if (reply == nullptr) {
            return 1;
        }
        GVariant* unlocked = g_variant_get_child_value(reply, 0);
        GVariant* locked = g_variant_get_child_value(reply, 1);
        int status = 0;
        if (command == "count") {
            std::printf("%zu\n", g_variant_n_children(unlocked) + g_variant_n_children(locked));
        } else if (g_variant_n_children(locked) != 0) {
            std::fprintf(stderr, "keyring_control: an item to delete is locked\n");
            status = 1;
        } else {
            for (std::size_t i = 0; i < g_variant_n_children(unlocked) && status == 0; ++i) {
                const gchar* item = nullptr;
                g_variant_get_child(unlocked, i, "&o", &item);
                status = Delete(bus, item, "org.freedesktop.Secret.Item") ? 0 : 1;
            }
        }
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(reply);
        return status;
    }
    if (command == "replace") {
        std::string password;
        std::getline(std::cin, password);
        if (!Delete(bus, collection.c_str(), "org.freedesktop.Secret.Collection")) {
            return 1;
        }
        GVariant* session = nullptr;
        GVariant* secret = PlainSecret(bus, password, session);
        if (secret == nullptr) {
            return 1;
        }
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string("Login"));
        GVariant* made = Call(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                              "CreateWithMasterPassword",
                              g_variant_new("(a{sv}@(oayays))", &properties, secret), "(o)");
        g_variant_unref(session);
        if (made == nullptr) {
            return 1;
        }
        const gchar* path = nullptr;
        g_variant_get(made, "(&o)", &path);
        reply = Call(bus, "org.freedesktop.Secret.Service", "SetAlias",
                     g_variant_new("(so)", "default", path), "()");
        g_variant_unref(made);
    }
    if (command == "replace") {
        // done above
    } else if (command == "lock") {
        const gchar* paths[] = {collection.c_str(), nullptr};
        reply = Call(bus, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
                     "(aoo)");
    } else {
        std::string password;
        std::getline(std::cin, password);
        GVariant* session = nullptr;
        GVariant* secret = PlainSecret(bus, password, session);
        if (secret == nullptr) {
            return 1;
        }
        reply = Call(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                     "UnlockWithMasterPassword",
                     g_variant_new("(o@(oayays))", collection.c_str(), secret), "()");
        g_variant_unref(session);
    }
    if (reply == nullptr) {
        return 1;
    }
    g_variant_unref(reply);
    g_object_unref(bus);
    return 0;
}

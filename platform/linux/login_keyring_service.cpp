// The way to the login keyring: the session bus, whether a Secret Service
// owns or can start its name there, an encrypted session with the daemon, and
// the probe of its default collection.

#include "platform/linux/login_keyring.h"
#include "platform/linux/login_keyring_internal.h"

#include "platform/messages.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <sys/stat.h>

namespace loginkeyring {
namespace {

// The same as kBusTimeoutMs for the first question to the keyring, which may
// start it.
constexpr int kStartTimeoutMs = 10000;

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

std::string Text(const GError* error) {
    if (error == nullptr || error->message == nullptr) {
        // TRANSLATORS: the reason after "cannot ...: " when the system gave none.
        return Localized("unknown");
    }
    return FromUtf8(error->message);
}

std::string LockedText() {
    // TRANSLATORS: a reason, shown alone or after "cannot ...: ".
    return Localized("the login keyring is locked; unlock it (for example by logging in again or "
                     "with the desktop's keyring manager) and try again");
}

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

Ref<SecretService> OpenService(std::string& why) {
    return ServiceReachable(why) ? OpenSession(why) : nullptr;
}

bool ServiceReachable(std::string& why) {
    bool broken = false;
    return Reachable(why, broken);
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

} // namespace loginkeyring

// Setting aside a store whose login keyring lost its key.

#include "platform/store_admin.h"

#include "platform/linux/keystore/admin_store.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/keystore/layout.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"
#include "platform/messages.h"

#include <sodium.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace storeadmin {
namespace {

using privatefile::Problem;

} // namespace

Outcome StartOver(std::string& report, Problem& error) {
    if (sodium_init() < 0) {
        error = Problem::Words(Localized("the cryptographic library could not start"));
        return Outcome::kFailed;
    }
    // Said when the store is left as it is.
    const auto refused = [&error](const Problem& why) {
        // TRANSLATORS: %s is why the store cannot or need not be set aside.
        error = why.Within(Localized("cannot start over: %s; nothing was changed"));
        return Outcome::kFailed;
    };
    OpenStore store;
    Problem problem;
    if (!Open(store, problem)) {
        // TRANSLATORS: why there is nothing to start over from; %s is the store's directory.
        return refused(problem.ok() ? Problem::Absent(Localized("there is no key store at %s"),
                                                      {AsPath(keystore::StoreDirectory())})
                                    : problem);
    }
    if (!store.leftover.ok()) {
        return refused(store.leftover);
    }
    if (!store.bound) {
        // TRANSLATORS: why a store is not set aside; %s is the store's directory.
        return refused(Problem::Other(Localized("the key store %s is not bound to a login "
                                                "keyring, so no keyring can have lost its key"),
                                      {AsPath(store.path)}));
    }
    std::string why;
    loginkeyring::ItemState state = loginkeyring::ItemState::kUnknown;
    loginkeyring::DescribeItem(*store.bound, state);
    if (state == loginkeyring::ItemState::kPresent) {
        // TRANSLATORS: why a store is not set aside; %s is the store's directory.
        return refused(Problem::Other(Localized("the login keyring still holds the key of the "
                                                "key store %s, so its strings open"),
                                      {AsPath(store.path)}));
    }
    if (state != loginkeyring::ItemState::kMissing) {
        // Locked, or not answering: whether the key is lost cannot be told.
        const loginkeyring::Presence presence = loginkeyring::Probe(why);
        if (presence == loginkeyring::Presence::kAvailable) {
            why = Localized("the login keyring cannot tell whether it holds the store's key");
        }
        return refused(Problem::Words(why));
    }
    // A dated name beside protect/, never one that is taken.
    const auto now = static_cast<std::time_t>(std::time(nullptr));
    struct tm parts {};
    char stamp[32] = "0";
    if (gmtime_r(&now, &parts) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    }
    std::string name;
    int err = EEXIST;
    for (int n = 1; n < 100 && err == EEXIST; ++n) {
        name = std::string(storelayout::kSetAsidePrefix) + stamp +
               (n > 1 ? "-" + std::to_string(n) : "");
        err = renameat2(store.velmor.get(), storelayout::kStoreName, store.velmor.get(),
                        name.c_str(), RENAME_NOREPLACE) == 0
                  ? 0
                  : errno;
    }
    if (err != 0) {
        // TRANSLATORS: %s is the store's directory, then the system's reason.
        return refused(Problem::Call(Localized("cannot rename %s: %s"), store.path, err));
    }
    fsync(store.velmor.get());
    keystore::ForgetLoadedKeys();
    const std::string aside = store.velmorPath + "/" + name;
    report = LeftoverNote(store) +
             // TRANSLATORS: a line of the store command's report; %1$s is the store's
             // directory, %2$s the directory it was renamed to.
             Fill(Localized("the key store %s was set aside as %s, with every key it held; the "
                            "next protection makes a new store"),
                  {store.path, aside}) +
             "\n" +
             // TRANSLATORS: a line of the store command's report; %1$s is the directory the
             // old store was renamed to, %2$s the store's directory.
             Fill(Localized("strings made before open again only if the login keyring that held "
                            "its key comes back (from a backup): then move %s back to %s"),
                  {aside, store.path}) +
             "\n";
    return Outcome::kDone;
}

} // namespace storeadmin

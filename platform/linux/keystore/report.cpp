// The store command's report: what kind the store is, and each key.

#include "platform/store_admin.h"

#include "platform/linux/keystore/admin_store.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"
#include "platform/messages.h"

#include <sodium.h>

#include <ctime>

namespace storeadmin {
namespace {

using keystore::KeyId;
using privatefile::Problem;

std::string Time(std::uint64_t seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    struct tm parts {};
    char text[64];
    if (gmtime_r(&when, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
        // TRANSLATORS: a time too far off to show as a date; %s is a number of seconds.
        return Fill(Localized("%s s after 1970"), {std::to_string(seconds)});
    }
    return text;
}

// The report's line on the kind a store still to be made will have, or why
// its first protection will be refused.
std::string PredictedKind() {
    std::string why;
    switch (loginkeyring::Probe(why)) {
    case loginkeyring::Presence::kAvailable:
        // TRANSLATORS: a line of the store command's report.
        return Localized("kind it will have: bound to the login keyring");
    case loginkeyring::Presence::kAbsent:
        // TRANSLATORS: a line of the store command's report; %s is why there is no login
        // keyring to bind it to.
        return Fill(Localized("kind it will have: not bound to a login keyring (%s)"), {why});
    case loginkeyring::Presence::kLocked:
        // TRANSLATORS: a line of the store command's report; %s is "the login keyring is
        // locked; unlock it ... and try again".
        return Fill(Localized("kind it will have: bound to the login keyring; until it is "
                              "unlocked the first protection is refused: %s"),
                    {why});
    case loginkeyring::Presence::kFailed:
        break;
    }
    // TRANSLATORS: a line of the store command's report; %s is why the login keyring cannot
    // be asked.
    return Fill(Localized("kind it will have: not known while the login keyring cannot be asked; "
                          "until then the first protection is refused: %s"),
                {why});
}

// Why a bound store whose keyring item is gone is of no more use.
Problem LostKeyring(const std::string& path) {
    return Problem::Other(
        // TRANSLATORS: %s is the store's directory; 'velmor-protect store --start-over' is a
        // command and stays as it is.
        Localized("the login keyring no longer holds the key of the key store %s (the "
                  "keyring was reset or replaced, or its item was deleted): strings "
                  "protected with it cannot be opened unless a keyring that holds the "
                  "key comes back (from a backup), and nothing can be protected with "
                  "it; 'velmor-protect store --start-over' sets the store aside, keeping "
                  "its keys, and lets the next protection make a new one"),
        {AsPath(path)});
}

} // namespace

// The store command's report: what kind the store is, and each key. Every
// line is one text for the translators, its label included.
Outcome Describe(std::string& report, Problem& error) {
    if (sodium_init() < 0) {
        error = Problem::Words(Localized("the cryptographic library could not start"));
        return Outcome::kFailed;
    }
    OpenStore store;
    Problem problem;
    std::string why;
    if (!Open(store, problem)) {
        if (!problem.ok()) {
            error = problem;
            return Outcome::kFailed;
        }
        // TRANSLATORS: a line of the store command's report; %s is the store's directory.
        report = Fill(Localized("key store: %s (not made yet; the first protection makes it)"),
                      {keystore::StoreDirectory()}) +
                 "\n" + PredictedKind() + "\n";
        return Outcome::kDone;
    }
    Contents contents;
    if (problem = List(store.dir.get(), store.path, contents); !problem.ok()) {
        error = problem;
        return Outcome::kFailed;
    }
    if (!store.bound && contents.ids.empty() && !contents.preferred) {
        // A first use that was refused leaves the directory it made, empty:
        // the store is still to be made, and of the kind the next one decides.
        report = LeftoverNote(store) +
                 // TRANSLATORS: a line of the store command's report; %s is the store's
                 // directory.
                 Fill(Localized("key store: %s (empty; the first protection makes its first "
                                "key)"),
                      {store.path}) +
                 "\n" + PredictedKind() + "\n";
        return Outcome::kDone;
    }
    // TRANSLATORS: a line of the store command's report; %s is the store's directory.
    report = LeftoverNote(store) + Fill(Localized("key store: %s"), {store.path}) + "\n";
    bool lost = false;
    if (store.bound) {
        const std::string id = StoreHex(*store.bound);
        loginkeyring::ItemState state = loginkeyring::ItemState::kUnknown;
        const std::string itemState = loginkeyring::DescribeItem(*store.bound, state);
        lost = state == loginkeyring::ItemState::kMissing && !contents.ids.empty();
        report +=
            // TRANSLATORS: a line of the store command's report; %s is the store's id.
            Fill(Localized("kind: bound to the login keyring (store id %s); the key files "
                           "hold the keys only wrapped"),
                 {id}) +
            "\n" +
            // TRANSLATORS: a line of the store command's report: %1$s is the item's
            // label (English: the program finds the item by it), %2$s the schema's
            // name, %3$s the store's id, %4$s how the item stands ("present", ...).
            Fill(Localized("wrapping key: login keyring item \"%s\" (schema %s, store=%s): "
                           "%s"),
                 {loginkeyring::ItemLabel(store.path), loginkeyring::kSchemaName, id, itemState}) +
            "\n";
        if (state == loginkeyring::ItemState::kMissing && contents.ids.empty()) {
            // TRANSLATORS: a line of the store command's report, after the keyring item's
            // line when the item is missing from a store that holds no key yet.
            report += Localized("no key depends on it yet: the first protection makes it") + "\n";
        }
    } else {
        const loginkeyring::Presence presence = loginkeyring::Probe(why);
        // TRANSLATORS: a line of the store command's report.
        report += Localized("kind: not bound to a login keyring; the keys are protected by the "
                            "files' permissions only") +
                  "\n" +
                  (presence == loginkeyring::Presence::kAvailable
                       // TRANSLATORS: a line of the store command's report.
                       ? Localized("login keyring: available ('velmor-protect store "
                                   "--bind-to-login' binds the store to it)")
                       // TRANSLATORS: a line of the store command's report; %s is why there
                       // is no login keyring to bind the store to.
                       : Fill(Localized("login keyring: %s"), {why})) +
                  "\n";
    }
    // TRANSLATORS: a line of the store command's report; the key lines follow it.
    report += (contents.ids.empty() ? Localized("keys: none") : Localized("keys:")) + "\n";
    bool unusable = false;
    for (const KeyId& id : contents.ids) {
        StoreKey key;
        const std::string file = store.path + "/" + keystore::IdName(id);
        problem = ReadKey(store.dir.get(), store.path, id, store.bound, nullptr, false, key);
        report += "  " + keystore::IdName(id);
        if (contents.preferred == id) {
            // TRANSLATORS: beside a key's id in the store command's report.
            report += "  " + Localized("preferred (new strings use it)");
        }
        report += "\n";
        if (!problem.ok()) {
            // TRANSLATORS: a line of the store command's report, under a key's id; %s is
            // what is wrong with its file.
            report += "    " + Fill(Localized("unusable: %s"), {problem.Text()}) + "\n";
            unusable = true;
            continue;
        }
        // TRANSLATORS: a line of the store command's report, under a key's id; %s is the
        // time, as 2024-05-01 12:00:00 UTC.
        report += "    " + Fill(Localized("created %s"), {Time(key.created)}) + "\n    " +
                  Fill(store.bound
                           // TRANSLATORS: a line of the store command's report, under a
                           // key's id; %s is the key's file.
                           ? Localized("file: %s (format 2: the key wrapped under the keyring "
                                       "item's key)")
                           // TRANSLATORS: as above, for a store not bound to a keyring.
                           : Localized("file: %s (format 1: the key itself)"),
                       {file}) +
                  "\n";
    }
    if (lost) {
        error = LostKeyring(store.path);
        return Outcome::kFailed;
    }
    if (unusable) {
        // The report is printed whole; the status tells a script that not
        // every key can be used.
        error = Problem::Words(
            Localized("some keys of the key store cannot be used (see \"unusable\" above)"));
        return Outcome::kFailed;
    }
    return Outcome::kDone;
}

} // namespace storeadmin

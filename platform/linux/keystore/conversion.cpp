// Converting the store between its two kinds.
//
// A conversion never changes the store in place. With the store locked (as
// first use locks it), it reads and checks every key, keeps a new wrapping
// key in the login keyring first (when binding), builds the converted store
// beside it in velmor/.protect-convert, and exchanges the two directories in
// one step (renameat2 RENAME_EXCHANGE). Only then is the old store's keyring
// item deleted and the old directory removed. A conversion that was stopped
// leaves .protect-convert behind, holding either the unused new store or the
// old one; the next store command removes it (with its keyring item, when
// that is not the live store's), so the store is always of one kind or the
// other, whole.

#include "platform/store_admin.h"

#include "platform/linux/keystore/admin_store.h"
#include "platform/linux/keystore/key_file.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/keystore/layout.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"
#include "platform/messages.h"

#include <sodium.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storeadmin {
namespace {

using keystore::KeyId;
using keystore::StoreId;
using privatefile::CannotCreate;
using privatefile::FileDescriptor;
using privatefile::Problem;
using privatefile::Unusable;

using storelayout::kConvertName;

// Writes the converted store into velmor/.protect-convert. For a bound store
// the binding is written first and `makeItem` (which keeps the wrapping key
// in the keyring) runs after it, so that whatever a stopped conversion leaves
// names the keyring item it may have made.
Problem Build(OpenStore& store, const std::vector<StoreKey>& keys, const KeyId& preferred,
              const std::optional<StoreId>& bound, const unsigned char* wrapping,
              const std::function<Problem()>& makeItem) {
    const std::string path = store.velmorPath + "/" + kConvertName;
    if (mkdirat(store.velmor.get(), kConvertName, 0700) != 0 ||
        fchmodat(store.velmor.get(), kConvertName, 0700, 0) != 0) {
        // TRANSLATORS: %s is a directory, then the system's reason.
        return Problem::Call(Localized("cannot create the directory %s: %s"), path, errno);
    }
    Step("directory-made");
    const int fd =
        openat(store.velmor.get(), kConvertName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return CannotOpen(path, errno);
    }
    FileDescriptor dir(fd);
    if (bound) {
        // The binding first: a stopped build is then known by its store id.
        const std::string line = StoreHex(*bound) + "\n";
        if (const int err = privatefile::CreateWithoutReplacing(
                fd, storelayout::kBindingName, reinterpret_cast<const unsigned char*>(line.data()),
                line.size());
            err != 0) {
            return CannotCreate(path + "/" + storelayout::kBindingName, err);
        }
        Step("binding-written");
        if (Problem problem = makeItem(); !problem.ok()) {
            return problem;
        }
        Step("item-created");
    }
    int written = 0;
    for (const StoreKey& key : keys) {
        unsigned char file[keyfile::kWrappedFileSize];
        std::size_t size = keyfile::kFileSize;
        if (bound) {
            keyfile::EncodeWrapped(key.id, key.created, *bound, key.key.get(), wrapping, file);
            size = keyfile::kWrappedFileSize;
        } else {
            keyfile::Encode(key.id, key.created, key.key.get(), file);
        }
        const int err =
            privatefile::CreateWithoutReplacing(fd, keystore::IdName(key.id), file, size);
        sodium_memzero(file, sizeof file);
        if (err != 0) {
            // TRANSLATORS: %s is a directory, then the system's reason.
            return Problem::Call(Localized("cannot create a key in %s: %s"), path, err);
        }
        Step("key-written-" + std::to_string(++written));
    }
    const std::string line = keystore::IdName(preferred) + "\n";
    if (const int err = privatefile::CreateWithoutReplacing(
            fd, storelayout::kPreferredName, reinterpret_cast<const unsigned char*>(line.data()),
            line.size());
        err != 0) {
        return CannotCreate(path + "/" + storelayout::kPreferredName, err);
    }
    if (fsync(fd) != 0) {
        // TRANSLATORS: %s is a directory, then the system's reason.
        return Problem::Call(Localized("cannot write %s durably: %s"), path, errno);
    }
    Step("built");
    return {};
}

// The report's line on how many keys a conversion kept and how.
std::string Converted(bool bind, const std::string& path, std::size_t keys) {
    const std::string count = std::to_string(keys);
    if (bind) {
        // TRANSLATORS: a line of the store command's report; %1$s is the store's directory,
        // %2$s the number of keys, %3$s the keyring item's label (kept in English).
        return Fill(LocalizedPlural("the key store %s is now bound to the login keyring: its %s "
                                    "key is kept wrapped, under a key in the keyring item \"%s\"",
                                    "the key store %s is now bound to the login keyring: its %s "
                                    "keys are kept wrapped, under a key in the keyring item "
                                    "\"%s\"",
                                    keys),
                    {path, count, loginkeyring::ItemLabel(path)});
    }
    // TRANSLATORS: a line of the store command's report; %1$s is the store's directory,
    // %2$s the number of keys.
    return Fill(LocalizedPlural("the key store %s is no longer bound to the login keyring: its %s "
                                "key is protected by the files' permissions only",
                                "the key store %s is no longer bound to the login keyring: its %s "
                                "keys are protected by the files' permissions only",
                                keys),
                {path, count});
}

Outcome Convert(bool bind, std::string& report, Problem& error) {
    if (sodium_init() < 0) {
        error = Problem::Words(Localized("the cryptographic library could not start"));
        return Outcome::kFailed;
    }
    // What stopped the conversion, said in the words of the conversion.
    const auto failed = [bind, &error](const Problem& why) {
        // TRANSLATORS: %s is why, a clause such as "the login keyring is locked; ...".
        error = why.Within(bind ? Localized("cannot bind the key store to the login keyring: %s")
                                // TRANSLATORS: %s is why, as for binding.
                                : Localized("cannot unbind the key store from the login keyring: "
                                            "%s"));
        return Outcome::kFailed;
    };
    OpenStore store;
    Problem problem;
    if (!Open(store, problem)) {
        // TRANSLATORS: the reason a conversion failed; %s is the store's directory.
        return failed(problem.ok() ? Problem::Absent(Localized("there is no key store at %s (the "
                                                               "first protection makes one)"),
                                                     {AsPath(keystore::StoreDirectory())})
                                   : problem);
    }
    if (!store.leftover.ok()) {
        return failed(store.leftover);
    }
    if (store.bound.has_value() == bind) {
        report = LeftoverNote(store) +
                 // TRANSLATORS: a line of the store command's report; %s is the store's directory.
                 Fill(bind ? Localized("the key store %s is already bound to the login keyring; "
                                       "nothing was changed")
                           // TRANSLATORS: a line of the store command's report; %s is the
                           // store's directory.
                           : Localized("the key store %s is already not bound to a login "
                                       "keyring; nothing was changed"),
                      {store.path}) +
                 "\n";
        return Outcome::kDone;
    }
    // Reading needs the keyring for a bound store; binding needs it to keep
    // the new key. Either way it must be there and unlocked.
    std::string why;
    const loginkeyring::Presence presence = loginkeyring::Probe(why);
    if (presence != loginkeyring::Presence::kAvailable) {
        return failed(Problem::Words(why));
    }
    Contents contents;
    if (problem = List(store.dir.get(), store.path, contents); !problem.ok()) {
        return failed(problem);
    }
    if (!contents.preferred && contents.ids.empty()) {
        return failed(
            // TRANSLATORS: the reason a conversion failed; %s is the store's directory.
            Problem::Other(Localized("%s has no preferred key (the first protection makes one)"),
                           {AsPath(store.path)}));
    }
    if (!contents.preferred) {
        // TRANSLATORS: the reason a conversion failed; %1$s is the store's directory, %2$s
        // the name of its file that names the key new strings use ("preferred").
        return failed(Problem::Other(Localized("%s holds keys but no %s file naming the one new "
                                               "strings use; put that file back (from a backup)"),
                                     {AsPath(store.path), storelayout::kPreferredName}));
    }
    struct Wiped {
        unsigned char key[keyfile::kWrappingKeySize] = {};
        ~Wiped() { sodium_memzero(key, sizeof key); }
    } oldWrapping, newWrapping;
    if (store.bound) {
        if (why = loginkeyring::LoadWrappingKey(*store.bound, oldWrapping.key); !why.empty()) {
            return failed(Problem::Words(why));
        }
    }
    std::vector<StoreKey> keys(contents.ids.size());
    bool preferredFound = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (problem = ReadKey(store.dir.get(), store.path, contents.ids[i], store.bound,
                              oldWrapping.key, true, keys[i]);
            !problem.ok()) {
            return failed(problem);
        }
        preferredFound = preferredFound || keys[i].id == *contents.preferred;
    }
    if (!preferredFound) {
        return failed(Unusable(store.path + "/" + storelayout::kPreferredName,
                               // TRANSLATORS: completes "<path> %s; it is left as it is" (the
                               // store's file "preferred", which names the key new strings use).
                               Localized("names a key whose file is missing")));
    }
    Step("read");
    std::optional<StoreId> target;
    if (bind) {
        target.emplace();
        randombytes_buf(target->data(), target->size());
    }
    problem = Build(store, keys, *contents.preferred, target, newWrapping.key, [&] {
        return Problem::Words(
            loginkeyring::CreateWrappingKey(*target, store.path, newWrapping.key));
    });
    if (problem.ok()) {
        Step("before-exchange");
        if (renameat2(store.velmor.get(), kConvertName, store.velmor.get(), storelayout::kStoreName,
                      RENAME_EXCHANGE) != 0) {
            const int err = errno;
            problem = Problem::Call(
                // TRANSLATORS: %s is the store's directory, then the reason.
                Localized("cannot put the converted store in place of %s: %s"), store.path, err,
                err == EINVAL || err == ENOSYS ? Localized("the file system cannot exchange two "
                                                           "directories in one step")
                                               : std::string());
        }
    }
    if (!problem.ok()) {
        // Nothing was exchanged: what was built goes, with its keyring item.
        bool removed = false;
        RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, store.bound, removed);
        if (target && !removed) {
            loginkeyring::DeleteWrappingKey(*target, store.path);
        }
        // TRANSLATORS: %s is what went wrong; the sentence is the reason a conversion failed.
        return failed(problem.Within(Localized("%s; the store is left as it was")));
    }
    fsync(store.velmor.get());
    Step("exchanged");
    // The old store now sits where the new one was built.
    bool removed = false;
    problem = RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, target, removed);
    Step("old-removed");
    keystore::ForgetLoadedKeys();
    report = LeftoverNote(store) + Converted(bind, store.path, keys.size()) + "\n";
    if (!problem.ok()) {
        // TRANSLATORS: a line of the store command's report; %s is what stopped the removal.
        report += Fill(Localized("the old store's leftovers could not all be removed (the next "
                                 "store command tries again): %s"),
                       {problem.Text()}) +
                  "\n";
    }
    return Outcome::kDone;
}

} // namespace

Outcome BindToLogin(std::string& report, Problem& error) {
    return Convert(true, report, error);
}

Outcome UnbindFromLogin(std::string& report, Problem& error) {
    return Convert(false, report, error);
}

} // namespace storeadmin

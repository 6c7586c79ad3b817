// The store command's work on Linux: reporting the key store and converting
// it between its two kinds.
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

#include "platform/hex.h"
#include "platform/linux/guarded_key.h"
#include "platform/linux/key_file.h"
#include "platform/linux/key_store.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"
#include "platform/linux/store_layout.h"
#include "platform/messages.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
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
using privatefile::CannotList;
using privatefile::DirectoryLock;
using privatefile::Errno;
using privatefile::FileDescriptor;
using privatefile::Problem;
using privatefile::Unusable;

using storelayout::kConvertName;

void Step(const std::string& name) {
    keystore::TestStop(name);
}

std::string StoreHex(const StoreId& store) {
    return hex::Encode(store.data(), store.size());
}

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

Problem CannotRemove(const std::string& path, int err) {
    // TRANSLATORS: %s is a file or directory, then the system's reason.
    return Fill(Localized("cannot remove %s: %s"), {path, Errno(err)});
}

Problem CannotOpen(const std::string& path, int err) {
    // TRANSLATORS: %s is a file or directory, then the system's reason.
    return Fill(Localized("cannot open %s: %s"), {path, Errno(err)});
}

// The rule a file or directory standing where a directory must be breaks.
std::string NotADirectory() {
    // TRANSLATORS: completes "<path> %s; it is left as it is".
    return Localized("is not a directory (a symbolic link or a file stands there)");
}

using StoreKey = keystore::KeyFile;

// What the store directory holds: its key files' ids, its preferred key.
struct Contents {
    std::vector<KeyId> ids;
    std::optional<KeyId> preferred;
};

// Lists the store, refusing anything that is not a file of a store (the
// temporaries of a key being written are passed over).
Problem List(int dir, const std::string& path, Contents& contents) {
    std::vector<std::string> names;
    if (const int err = privatefile::ListNames(dir, names); err != 0) {
        return CannotList(path, err);
    }
    for (const std::string& name : names) {
        KeyId id;
        if (name == keystore::kPreferredName || name == keystore::kBindingName ||
            name.rfind(privatefile::kTemporaryPrefix, 0) == 0) {
            continue;
        }
        if (name.size() == keyfile::kIdSize * 2 && keystore::ParseId(name.c_str(), id)) {
            contents.ids.push_back(id);
        } else {
            // TRANSLATORS: completes "<path> %s; it is left as it is".
            return Unusable(path + "/" + name, Localized("is not a file of a key store"));
        }
    }
    Problem problem;
    char line[keyfile::kIdSize * 2 + 1];
    struct stat info {};
    const std::string preferredPath = path + "/" + keystore::kPreferredName;
    const auto outcome =
        privatefile::ReadPrivateFile(dir, keystore::kPreferredName, preferredPath, sizeof line,
                                     reinterpret_cast<unsigned char*>(line), info, problem);
    if (outcome == privatefile::ReadOutcome::kRefused) {
        return problem;
    }
    KeyId id;
    if (outcome == privatefile::ReadOutcome::kRead) {
        if (line[sizeof line - 1] != '\n' || !keystore::ParseId(line, id)) {
            // TRANSLATORS: completes "<path> %s; it is left as it is" (the store's file
            // "preferred", which names the key new strings use).
            return Unusable(preferredPath, Localized("does not name a key"));
        }
        contents.preferred = id;
    }
    return {};
}

// Reads one key file of the store's kind; with `wrapping` (bound stores) or
// for a plain store, opens the master key too when `open` is set.
Problem ReadKey(int dir, const std::string& path, const KeyId& id,
                const std::optional<StoreId>& bound, const unsigned char* wrapping, bool open,
                StoreKey& out) {
    const keystore::WrappingSource given = [wrapping](unsigned char* into) {
        std::memcpy(into, wrapping, keyfile::kWrappingKeySize);
        return std::string();
    };
    Problem problem;
    const auto outcome =
        keystore::ReadKeyFile(dir, path, id, bound, open ? &given : nullptr, out, problem);
    if (outcome == privatefile::ReadOutcome::kAbsent) {
        // TRANSLATORS: %s is a key file.
        return Fill(Localized("%s disappeared while the store was read"),
                    {path + "/" + keystore::IdName(id)});
    }
    return problem;
}

// Removes a directory of store files (one level), after deleting the keyring
// item of the store it held when that is not `live`'s.
Problem RemoveLeftover(int velmor, const std::string& velmorPath, const std::string& storePath,
                       const std::optional<StoreId>& live, bool& removed) {
    removed = false;
    const std::string path = velmorPath + "/" + kConvertName;
    const int fd = openat(velmor, kConvertName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            return {};
        }
        return err == ELOOP || err == ENOTDIR ? Unusable(path, NotADirectory())
                                              : CannotOpen(path, err);
    }
    FileDescriptor dir(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // TRANSLATORS: %s is a directory, then the system's reason.
        return Fill(Localized("cannot examine %s: %s"), {path, Errno(errno)});
    }
    if (Problem problem = privatefile::CheckPrivate(info, path, "0700"); !problem.empty()) {
        return problem;
    }
    std::optional<StoreId> bound;
    if (Problem problem = keystore::ReadBinding(fd, path, bound); !problem.empty()) {
        return problem;
    }
    if (bound && bound != live) {
        if (const std::string why = loginkeyring::DeleteWrappingKey(*bound, storePath);
            !why.empty()) {
            // TRANSLATORS: %s is a directory, then why (about the login keyring).
            return Fill(Localized("cannot remove what an interrupted conversion left in %s: %s"),
                        {path, why});
        }
        Step("leftover-item-deleted");
    }
    std::vector<std::string> names;
    if (const int err = privatefile::ListNames(fd, names); err != 0) {
        return CannotList(path, err);
    }
    Problem problem;
    for (const std::string& name : names) {
        if (unlinkat(fd, name.c_str(), 0) != 0 && problem.empty()) {
            problem = CannotRemove(path + "/" + name, errno);
        }
    }
    if (problem.empty() && unlinkat(velmor, kConvertName, AT_REMOVEDIR) != 0) {
        problem = CannotRemove(path, errno);
    }
    fsync(velmor);
    removed = problem.empty();
    return problem;
}

// The store, open and locked against first uses and other conversions, with
// what an interrupted conversion left removed.
struct OpenStore {
    FileDescriptor velmor;
    FileDescriptor dir;
    std::string path;
    std::string velmorPath;
    std::optional<DirectoryLock> lock;
    std::optional<StoreId> bound;
    bool cleaned = false;
    Problem leftover; // what stopped the removal of an interrupted conversion's leftovers
};

// Returns false with `problem` empty when there is no store.
bool Open(OpenStore& store, Problem& problem) {
    bool absent = false;
    storelayout::Paths paths;
    problem = keystore::OpenExistingStore(store.velmor, store.dir, paths, absent);
    if (!problem.empty()) {
        if (absent) {
            problem.clear();
        }
        return false;
    }
    store.path = paths.store;
    store.velmorPath = paths.app;
    store.lock.emplace(store.dir.get());
    struct stat open {};
    struct stat now {};
    if (fstat(store.dir.get(), &open) != 0 || lstat(store.path.c_str(), &now) != 0 ||
        open.st_ino != now.st_ino || open.st_dev != now.st_dev) {
        problem = Fill(
            // TRANSLATORS: %s is the store's directory.
            Localized("%s was replaced while it was being opened; try again"), {store.path});
        return false;
    }
    if (problem = keystore::ReadBinding(store.dir.get(), store.path, store.bound);
        !problem.empty()) {
        return false;
    }
    // Whether a conversion left anything must be known, not guessed from a
    // failed open: a report must not name leftovers that are not there.
    if (faccessat(store.velmor.get(), kConvertName, F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            // TRANSLATORS: %s is a directory, then the system's reason.
            problem = Fill(Localized("cannot examine %s: %s"),
                           {store.velmorPath + "/" + kConvertName, Errno(errno)});
            return false;
        }
        return true;
    }
    store.leftover = RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, store.bound,
                                    store.cleaned);
    return true;
}

std::string LeftoverNote(const OpenStore& store) {
    const std::string path = store.velmorPath + "/" + kConvertName;
    if (!store.leftover.empty()) {
        // TRANSLATORS: a line of the store command's report; %s is a directory, then what
        // stops its removal.
        return Fill(Localized("an interrupted conversion left %s, which is not the store in use; "
                              "it cannot be removed yet: %s"),
                    {path, store.leftover}) +
               "\n";
    }
    if (!store.cleaned) {
        return "";
    }
    // TRANSLATORS: a line of the store command's report; %s is a directory.
    return Fill(Localized("removed what an interrupted conversion left in %s"), {path}) + "\n";
}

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
        return Fill(Localized("cannot create the directory %s: %s"), {path, Errno(errno)});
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
                fd, keystore::kBindingName, reinterpret_cast<const unsigned char*>(line.data()),
                line.size());
            err != 0) {
            return CannotCreate(path + "/" + keystore::kBindingName, err);
        }
        Step("binding-written");
        if (Problem problem = makeItem(); !problem.empty()) {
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
            return Fill(Localized("cannot create a key in %s: %s"), {path, Errno(err)});
        }
        Step("key-written-" + std::to_string(++written));
    }
    const std::string line = keystore::IdName(preferred) + "\n";
    if (const int err = privatefile::CreateWithoutReplacing(
            fd, keystore::kPreferredName, reinterpret_cast<const unsigned char*>(line.data()),
            line.size());
        err != 0) {
        return CannotCreate(path + "/" + keystore::kPreferredName, err);
    }
    if (fsync(fd) != 0) {
        // TRANSLATORS: %s is a directory, then the system's reason.
        return Fill(Localized("cannot write %s durably: %s"), {path, Errno(errno)});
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
std::string LostKeyring(const std::string& path) {
    // TRANSLATORS: %s is the store's directory; 'velmor-protect store --start-over' is a
    // command and stays as it is.
    return Fill(Localized("the login keyring no longer holds the key of the key store %s (the "
                          "keyring was reset or replaced, or its item was deleted): strings "
                          "protected with it cannot be opened unless a keyring that holds the "
                          "key comes back (from a backup), and nothing can be protected with "
                          "it; 'velmor-protect store --start-over' sets the store aside, keeping "
                          "its keys, and lets the next protection make a new one"),
                {path});
}

Outcome Convert(bool bind, std::string& report, std::string& error) {
    if (sodium_init() < 0) {
        error = Localized("the cryptographic library could not start");
        return Outcome::kFailed;
    }
    // What stopped the conversion, said in the words of the conversion.
    const auto failed = [bind, &error](const std::string& why) {
        // TRANSLATORS: %s is why, a clause such as "the login keyring is locked; ...".
        error = Fill(bind ? Localized("cannot bind the key store to the login keyring: %s")
                          // TRANSLATORS: %s is why, as for binding.
                          : Localized("cannot unbind the key store from the login keyring: %s"),
                     {why});
        return Outcome::kFailed;
    };
    OpenStore store;
    Problem problem;
    if (!Open(store, problem)) {
        // TRANSLATORS: the reason a conversion failed; %s is the store's directory.
        return failed(problem.empty() ? Fill(Localized("there is no key store at %s (the first "
                                                       "protection makes one)"),
                                             {keystore::StoreDirectory()})
                                      : problem);
    }
    if (!store.leftover.empty()) {
        return failed(store.leftover);
    }
    if (store.bound.has_value() == bind) {
        // TRANSLATORS: a line of the store command's report; %s is the store's directory.
        report = LeftoverNote(store) +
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
        return failed(why);
    }
    Contents contents;
    if (problem = List(store.dir.get(), store.path, contents); !problem.empty()) {
        return failed(problem);
    }
    if (!contents.preferred && contents.ids.empty()) {
        // TRANSLATORS: the reason a conversion failed; %s is the store's directory.
        return failed(Fill(Localized("%s has no preferred key (the first protection makes one)"),
                           {store.path}));
    }
    if (!contents.preferred) {
        // TRANSLATORS: the reason a conversion failed; %1$s is the store's directory, %2$s
        // the name of its file that names the key new strings use ("preferred").
        return failed(Fill(Localized("%s holds keys but no %s file naming the one new strings "
                                     "use; put that file back (from a backup)"),
                           {store.path, keystore::kPreferredName}));
    }
    struct Wiped {
        unsigned char key[keyfile::kWrappingKeySize] = {};
        ~Wiped() { sodium_memzero(key, sizeof key); }
    } oldWrapping, newWrapping;
    if (store.bound) {
        if (why = loginkeyring::LoadWrappingKey(*store.bound, oldWrapping.key); !why.empty()) {
            return failed(why);
        }
    }
    std::vector<StoreKey> keys(contents.ids.size());
    bool preferredFound = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (problem = ReadKey(store.dir.get(), store.path, contents.ids[i], store.bound,
                              oldWrapping.key, true, keys[i]);
            !problem.empty()) {
            return failed(problem);
        }
        preferredFound = preferredFound || keys[i].id == *contents.preferred;
    }
    if (!preferredFound) {
        // TRANSLATORS: completes "<path> %s; it is left as it is" (the store's file
        // "preferred", which names the key new strings use).
        return failed(Unusable(store.path + "/" + keystore::kPreferredName,
                               Localized("names a key whose file is missing")));
    }
    Step("read");
    std::optional<StoreId> target;
    if (bind) {
        target.emplace();
        randombytes_buf(target->data(), target->size());
    }
    problem = Build(store, keys, *contents.preferred, target, newWrapping.key, [&] {
        return loginkeyring::CreateWrappingKey(*target, store.path, newWrapping.key);
    });
    if (problem.empty()) {
        Step("before-exchange");
        if (renameat2(store.velmor.get(), kConvertName, store.velmor.get(), storelayout::kStoreName,
                      RENAME_EXCHANGE) != 0) {
            const int err = errno;
            // TRANSLATORS: %s is the store's directory, then the reason.
            problem = Fill(Localized("cannot put the converted store in place of %s: %s"),
                           {store.path, err == EINVAL || err == ENOSYS
                                            ? Localized("the file system cannot exchange two "
                                                        "directories in one step")
                                            : Errno(err)});
        }
    }
    if (!problem.empty()) {
        // Nothing was exchanged: what was built goes, with its keyring item.
        bool removed = false;
        RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, store.bound, removed);
        if (target && !removed) {
            loginkeyring::DeleteWrappingKey(*target, store.path);
        }
        // TRANSLATORS: %s is what went wrong; the sentence is the reason a conversion failed.
        return failed(Fill(Localized("%s; the store is left as it was"), {problem}));
    }
    fsync(store.velmor.get());
    Step("exchanged");
    // The old store now sits where the new one was built.
    bool removed = false;
    problem = RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, target, removed);
    Step("old-removed");
    keystore::ForgetLoadedKeys();
    report = LeftoverNote(store) + Converted(bind, store.path, keys.size()) + "\n";
    if (!problem.empty()) {
        // TRANSLATORS: a line of the store command's report; %s is what stopped the removal.
        report += Fill(Localized("the old store's leftovers could not all be removed (the next "
                                 "store command tries again): %s"),
                       {problem}) +
                  "\n";
    }
    return Outcome::kDone;
}

} // namespace

// The store command's report: what kind the store is, and each key. Every
// line is one text for the translators, its label included.
Outcome Describe(std::string& report, std::string& error) {
    if (sodium_init() < 0) {
        error = Localized("the cryptographic library could not start");
        return Outcome::kFailed;
    }
    OpenStore store;
    Problem problem;
    std::string why;
    if (!Open(store, problem)) {
        if (!problem.empty()) {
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
    if (problem = List(store.dir.get(), store.path, contents); !problem.empty()) {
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
        if (!problem.empty()) {
            // TRANSLATORS: a line of the store command's report, under a key's id; %s is
            // what is wrong with its file.
            report += "    " + Fill(Localized("unusable: %s"), {problem}) + "\n";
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
        error = Localized("some keys of the key store cannot be used (see \"unusable\" above)");
        return Outcome::kFailed;
    }
    return Outcome::kDone;
}

Outcome StartOver(std::string& report, std::string& error) {
    if (sodium_init() < 0) {
        error = Localized("the cryptographic library could not start");
        return Outcome::kFailed;
    }
    // Said when the store is left as it is.
    const auto refused = [&error](const std::string& why) {
        // TRANSLATORS: %s is why the store cannot or need not be set aside.
        error = Fill(Localized("cannot start over: %s; nothing was changed"), {why});
        return Outcome::kFailed;
    };
    OpenStore store;
    Problem problem;
    if (!Open(store, problem)) {
        // TRANSLATORS: why there is nothing to start over from; %s is the store's directory.
        return refused(problem.empty() ? Fill(Localized("there is no key store at %s"),
                                              {keystore::StoreDirectory()})
                                       : problem);
    }
    if (!store.leftover.empty()) {
        return refused(store.leftover);
    }
    if (!store.bound) {
        // TRANSLATORS: why a store is not set aside; %s is the store's directory.
        return refused(Fill(Localized("the key store %s is not bound to a login keyring, so no "
                                      "keyring can have lost its key"),
                            {store.path}));
    }
    std::string why;
    loginkeyring::ItemState state = loginkeyring::ItemState::kUnknown;
    loginkeyring::DescribeItem(*store.bound, state);
    if (state == loginkeyring::ItemState::kPresent) {
        // TRANSLATORS: why a store is not set aside; %s is the store's directory.
        return refused(Fill(Localized("the login keyring still holds the key of the key store "
                                      "%s, so its strings open"),
                            {store.path}));
    }
    if (state != loginkeyring::ItemState::kMissing) {
        // Locked, or not answering: whether the key is lost cannot be told.
        const loginkeyring::Presence presence = loginkeyring::Probe(why);
        if (presence == loginkeyring::Presence::kAvailable) {
            why = Localized("the login keyring cannot tell whether it holds the store's key");
        }
        return refused(why);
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
        return refused(Fill(Localized("cannot rename %s: %s"), {store.path, Errno(err)}));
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

bool PrepareProtection(std::string& error) {
    if (sodium_init() < 0) {
        error = Localized("the cryptographic library could not start");
        return false;
    }
    FileDescriptor velmor;
    FileDescriptor dir;
    storelayout::Paths paths;
    bool absent = false;
    if (Problem problem = keystore::OpenExistingStore(velmor, dir, paths, absent);
        !problem.empty()) {
        if (!absent) {
            error = problem;
            return false;
        }
    } else if (faccessat(dir.get(), keystore::kPreferredName, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
        // The key is read (and kept) now: the protection itself then asks
        // nothing more of the store or the keyring.
        keystore::MasterKey key;
        const keystore::Status status = keystore::PreferredKey(key);
        error = status.problem;
        return status.ok();
    } else {
        // A store that holds keys or a binding already is of its kind: its
        // first key is the protection's to decide (and to refuse, saying why).
        Contents contents;
        std::optional<StoreId> bound;
        if (!List(dir.get(), paths.store, contents).empty() || !contents.ids.empty() ||
            !keystore::ReadBinding(dir.get(), paths.store, bound).empty() || bound) {
            return true;
        }
    }
    // A store still to be made is made by the protection, which nothing here
    // makes in advance; a login keyring that would refuse it refuses now.
    std::string why;
    const std::string storePath = keystore::StoreDirectory();
    switch (loginkeyring::Probe(why)) {
    case loginkeyring::Presence::kLocked:
        // TRANSLATORS: %s is the key store's directory, then why the login keyring
        // cannot keep its key.
        error = Fill(Localized("cannot make the key store %s: %s"), {storePath, why});
        return false;
    case loginkeyring::Presence::kFailed:
        // TRANSLATORS: %s is the key store's directory, then why the login
        // keyring did not answer.
        error = Fill(Localized("cannot make the key store %s: cannot tell whether the login "
                               "keyring can keep its key: %s"),
                     {storePath, why});
        return false;
    case loginkeyring::Presence::kAbsent:
    case loginkeyring::Presence::kAvailable:
        break;
    }
    return true;
}

Outcome BindToLogin(std::string& report, std::string& error) {
    return Convert(true, report, error);
}

Outcome UnbindFromLogin(std::string& report, std::string& error) {
    return Convert(false, report, error);
}

} // namespace storeadmin

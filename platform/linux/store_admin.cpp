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
#include "platform/linux/key_file.h"
#include "platform/linux/key_store.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storeadmin {
namespace {

using keystore::KeyId;
using keystore::StoreId;
using privatefile::DirectoryLock;
using privatefile::Errno;
using privatefile::FileDescriptor;
using privatefile::Problem;
using privatefile::Unusable;

constexpr const char* kConvertName = ".protect-convert";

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
        return std::to_string(seconds) + " s after 1970";
    }
    return text;
}

// A key read from the store: its header's fields and, when opened, the
// master key in guarded memory.
struct StoreKey {
    KeyId id{};
    std::uint64_t created = 0;
    unsigned version = 0;
    std::shared_ptr<unsigned char> key;
};

std::shared_ptr<unsigned char> GuardedBuffer() {
    auto* key = static_cast<unsigned char*>(sodium_malloc(keyfile::kKeySize));
    if (key == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<unsigned char>(key, [](unsigned char* p) { sodium_free(p); });
}

// What the store directory holds: its key files' ids, its preferred key.
struct Contents {
    std::vector<KeyId> ids;
    std::optional<KeyId> preferred;
};

// Lists the store, refusing anything that is not a file of a store (the
// temporaries of a key being written are passed over).
Problem List(int dir, const std::string& path, Contents& contents) {
    const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        const int err = errno;
        if (copy >= 0) {
            close(copy);
        }
        return "cannot list " + path + ": " + Errno(err);
    }
    Problem problem;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        KeyId id;
        if (name == "." || name == ".." || name == keystore::kPreferredName ||
            name == keystore::kBindingName || name.rfind(".new-", 0) == 0) {
            continue;
        }
        if (name.size() == keyfile::kIdSize * 2 && keystore::ParseId(name.c_str(), id)) {
            contents.ids.push_back(id);
        } else if (problem.empty()) {
            problem = Unusable(path + "/" + name, "is not a file of a key store");
        }
    }
    closedir(listing);
    if (!problem.empty()) {
        return problem;
    }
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
            return Unusable(preferredPath, "does not name a key");
        }
        contents.preferred = id;
    }
    return {};
}

// Reads one key file of the store's kind; with `wrapping` (bound stores) or
// for a plain store, opens the master key too.
Problem ReadKey(int dir, const std::string& path, const KeyId& id,
                const std::optional<StoreId>& bound, const unsigned char* wrapping, bool open,
                StoreKey& out) {
    const std::string name = keystore::IdName(id);
    const std::string file = path + "/" + name;
    unsigned char bytes[keyfile::kWrappedFileSize];
    const std::size_t size = bound ? keyfile::kWrappedFileSize : keyfile::kFileSize;
    struct stat info {};
    Problem problem;
    const auto outcome = privatefile::ReadPrivateFile(dir, name, file, size, bytes, info, problem);
    if (outcome == privatefile::ReadOutcome::kAbsent) {
        return file + " disappeared while the store was read";
    }
    if (outcome == privatefile::ReadOutcome::kRead) {
        out.id = id;
        out.version = keyfile::Version(bytes);
        out.created = keyfile::Created(bytes);
        const std::string rule =
            bound ? keyfile::CheckWrapped(bytes, id, *bound) : keyfile::Check(bytes, id);
        if (!rule.empty()) {
            problem = Unusable(file, rule);
        } else if (open && !(out.key = GuardedBuffer())) {
            problem = "cannot allocate protected memory for a key";
        } else if (open && bound && !keyfile::Unwrap(bytes, wrapping, out.key.get())) {
            problem = Unusable(file, "does not open with the key the login keyring holds for its "
                                     "store");
        } else if (open && !bound) {
            std::memcpy(out.key.get(), bytes + keyfile::kKeyOffset, keyfile::kKeySize);
        }
    }
    sodium_memzero(bytes, sizeof bytes);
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
        return err == ELOOP || err == ENOTDIR
                   ? Unusable(path, "is not a directory (a symbolic link or a file stands there)")
                   : "cannot open " + path + ": " + Errno(err);
    }
    FileDescriptor dir(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return "cannot examine " + path + ": " + Errno(errno);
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
            return "cannot remove what an interrupted conversion left in " + path + ": " + why;
        }
        Step("leftover-item-deleted");
    }
    const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        if (copy >= 0) {
            close(copy);
        }
        return "cannot list " + path + ": " + Errno(errno);
    }
    Problem problem;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && unlinkat(fd, name.c_str(), 0) != 0 && problem.empty()) {
            problem = "cannot remove " + path + "/" + name + ": " + Errno(errno);
        }
    }
    closedir(listing);
    if (problem.empty() && unlinkat(velmor, kConvertName, AT_REMOVEDIR) != 0) {
        problem = "cannot remove " + path + ": " + Errno(errno);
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
    problem = keystore::OpenExistingStore(store.velmor, store.dir, store.path);
    if (!problem.empty()) {
        if (problem.rfind("there is no key store", 0) == 0) {
            problem.clear();
        }
        return false;
    }
    store.velmorPath = store.path.substr(0, store.path.rfind('/'));
    store.lock.emplace(store.dir.get());
    struct stat open {};
    struct stat now {};
    if (fstat(store.dir.get(), &open) != 0 || lstat(store.path.c_str(), &now) != 0 ||
        open.st_ino != now.st_ino || open.st_dev != now.st_dev) {
        problem = store.path + " was replaced while it was being opened; try again";
        return false;
    }
    if (problem = keystore::ReadBinding(store.dir.get(), store.path, store.bound);
        !problem.empty()) {
        return false;
    }
    store.leftover = RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, store.bound,
                                    store.cleaned);
    return true;
}

std::string LeftoverNote(const OpenStore& store) {
    if (!store.leftover.empty()) {
        return "an interrupted conversion left " + store.velmorPath + "/" + kConvertName +
               ", which is not the store in use; it cannot be removed yet: " + store.leftover +
               "\n";
    }
    return store.cleaned ? "removed what an interrupted conversion left in " + store.velmorPath +
                               "/" + kConvertName + "\n"
                         : "";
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
        return "cannot create the directory " + path + ": " + Errno(errno);
    }
    Step("directory-made");
    const int fd =
        openat(store.velmor.get(), kConvertName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "cannot open " + path + ": " + Errno(errno);
    }
    FileDescriptor dir(fd);
    if (bound) {
        // The binding first: a stopped build is then known by its store id.
        const std::string line = StoreHex(*bound) + "\n";
        if (const int err = privatefile::CreateWithoutReplacing(
                fd, keystore::kBindingName, reinterpret_cast<const unsigned char*>(line.data()),
                line.size());
            err != 0) {
            return "cannot create " + path + "/" + keystore::kBindingName + ": " + Errno(err);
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
            return "cannot create a key in " + path + ": " + Errno(err);
        }
        Step("key-written-" + std::to_string(++written));
    }
    const std::string line = keystore::IdName(preferred) + "\n";
    if (const int err = privatefile::CreateWithoutReplacing(
            fd, keystore::kPreferredName, reinterpret_cast<const unsigned char*>(line.data()),
            line.size());
        err != 0) {
        return "cannot create " + path + "/" + keystore::kPreferredName + ": " + Errno(err);
    }
    if (fsync(fd) != 0) {
        return "cannot write " + path + " durably: " + Errno(errno);
    }
    Step("built");
    return {};
}

Outcome Convert(bool bind, std::string& report, std::string& error) {
    if (sodium_init() < 0) {
        error = "the cryptographic library could not start";
        return Outcome::kFailed;
    }
    const char* verb = bind ? "cannot bind the key store to the login keyring: "
                            : "cannot unbind the key store from the login keyring: ";
    OpenStore store;
    Problem problem;
    if (!Open(store, problem)) {
        error = verb + (problem.empty() ? "there is no key store at " + keystore::StoreDirectory() +
                                              " (the first protection makes one)"
                                        : problem);
        return Outcome::kFailed;
    }
    if (!store.leftover.empty()) {
        error = verb + store.leftover;
        return Outcome::kFailed;
    }
    if (store.bound.has_value() == bind) {
        report = LeftoverNote(store) + "the key store " + store.path +
                 (bind ? " is already bound to the login keyring"
                       : " is already not bound to a login keyring") +
                 "; nothing was changed\n";
        return Outcome::kDone;
    }
    // Reading needs the keyring for a bound store; binding needs it to keep
    // the new key. Either way it must be there and unlocked.
    std::string why;
    const loginkeyring::Presence presence = loginkeyring::Probe(why);
    if (presence != loginkeyring::Presence::kAvailable) {
        error = verb + why;
        return Outcome::kFailed;
    }
    Contents contents;
    if (problem = List(store.dir.get(), store.path, contents); !problem.empty()) {
        error = verb + problem;
        return Outcome::kFailed;
    }
    if (!contents.preferred) {
        error = verb + store.path + " has no preferred key (the first protection makes one)";
        return Outcome::kFailed;
    }
    struct Wiped {
        unsigned char key[keyfile::kWrappingKeySize] = {};
        ~Wiped() { sodium_memzero(key, sizeof key); }
    } oldWrapping, newWrapping;
    if (store.bound) {
        if (why = loginkeyring::LoadWrappingKey(*store.bound, oldWrapping.key); !why.empty()) {
            error = verb + why;
            return Outcome::kFailed;
        }
    }
    std::vector<StoreKey> keys(contents.ids.size());
    bool preferredFound = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (problem = ReadKey(store.dir.get(), store.path, contents.ids[i], store.bound,
                              oldWrapping.key, true, keys[i]);
            !problem.empty()) {
            error = verb + problem;
            return Outcome::kFailed;
        }
        preferredFound = preferredFound || keys[i].id == *contents.preferred;
    }
    if (!preferredFound) {
        error = verb + Unusable(store.path + "/" + keystore::kPreferredName,
                                "names a key whose file is missing");
        return Outcome::kFailed;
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
        if (renameat2(store.velmor.get(), kConvertName, store.velmor.get(), "protect",
                      RENAME_EXCHANGE) != 0) {
            const int err = errno;
            problem = "cannot put the converted store in place of " + store.path + ": " +
                      (err == EINVAL || err == ENOSYS
                           ? "the file system cannot exchange two directories in one step"
                           : Errno(err));
        }
    }
    if (!problem.empty()) {
        // Nothing was exchanged: what was built goes, with its keyring item.
        bool removed = false;
        RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, store.bound, removed);
        if (target && !removed) {
            loginkeyring::DeleteWrappingKey(*target, store.path);
        }
        error = verb + problem + "; the store is left as it was";
        return Outcome::kFailed;
    }
    fsync(store.velmor.get());
    Step("exchanged");
    // The old store now sits where the new one was built.
    bool removed = false;
    problem = RemoveLeftover(store.velmor.get(), store.velmorPath, store.path, target, removed);
    Step("old-removed");
    keystore::ForgetLoadedKeys();
    report =
        LeftoverNote(store) + "the key store " + store.path +
        (bind ? " is now bound to the login keyring: its " + std::to_string(keys.size()) +
                    " key(s) are kept wrapped, under a key in the keyring item \"" +
                    loginkeyring::ItemLabel(store.path) + "\"\n"
              : " is no longer bound to the login keyring: its " + std::to_string(keys.size()) +
                    " key(s) are protected by the files' permissions only\n");
    if (!problem.empty()) {
        report += "the old store's leftovers could not all be removed (the next store command "
                  "tries again): " +
                  problem + "\n";
    }
    return Outcome::kDone;
}

} // namespace

Outcome Describe(std::string& report, std::string& error) {
    if (sodium_init() < 0) {
        error = "the cryptographic library could not start";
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
        const loginkeyring::Presence presence = loginkeyring::Probe(why);
        report = "key store: " + keystore::StoreDirectory() +
                 " (not made yet; the first protection makes it)\n" +
                 (presence == loginkeyring::Presence::kAvailable
                      ? "kind it will have: bound to the login keyring\n"
                      : "kind it will have: not bound to a login keyring (" + why + ")\n");
        return Outcome::kDone;
    }
    Contents contents;
    if (problem = List(store.dir.get(), store.path, contents); !problem.empty()) {
        error = problem;
        return Outcome::kFailed;
    }
    report = LeftoverNote(store) + "key store: " + store.path + "\n";
    if (store.bound) {
        report += "kind: bound to the login keyring (store id " + StoreHex(*store.bound) +
                  "); the key files hold the keys only wrapped\n"
                  "wrapping key: login keyring item \"" +
                  loginkeyring::ItemLabel(store.path) + "\" (schema " + loginkeyring::kSchemaName +
                  ", store=" + StoreHex(*store.bound) +
                  "): " + loginkeyring::DescribeItem(*store.bound) + "\n";
    } else {
        const loginkeyring::Presence presence = loginkeyring::Probe(why);
        report += "kind: not bound to a login keyring; the keys are protected by the files' "
                  "permissions only\n";
        report += presence == loginkeyring::Presence::kAvailable
                      ? "login keyring: available ('velmor-protect store --bind-to-login' binds "
                        "the store to it)\n"
                      : "login keyring: " + why + "\n";
    }
    report += "keys:" + std::string(contents.ids.empty() ? " none\n" : "\n");
    for (const KeyId& id : contents.ids) {
        StoreKey key;
        const std::string file = store.path + "/" + keystore::IdName(id);
        problem = ReadKey(store.dir.get(), store.path, id, store.bound, nullptr, false, key);
        report += "  " + keystore::IdName(id) +
                  (contents.preferred == id ? "  preferred (new strings use it)" : "") + "\n";
        if (!problem.empty()) {
            report += "    unusable: " + problem + "\n";
            continue;
        }
        report += "    created " + Time(key.created) + "\n    file: " + file +
                  (store.bound ? " (format 2: the key wrapped under the keyring item's key)\n"
                               : " (format 1: the key itself)\n");
    }
    return Outcome::kDone;
}

Outcome BindToLogin(std::string& report, std::string& error) {
    return Convert(true, report, error);
}

Outcome UnbindFromLogin(std::string& report, std::string& error) {
    return Convert(false, report, error);
}

} // namespace storeadmin

#include "platform/linux/keystore/admin_store.h"

#include "platform/linux/keystore/directories.h"
#include "platform/linux/keystore/key_file.h"
#include "platform/linux/keystore/layout.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"
#include "platform/messages.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storeadmin {

using keystore::KeyId;
using keystore::StoreId;
using privatefile::CannotList;
using privatefile::FileDescriptor;
using privatefile::Problem;
using privatefile::Unusable;

using storelayout::kConvertName;

Problem CannotRemove(const std::string& path, int err) {
    // TRANSLATORS: %s is a file or directory, then the system's reason.
    return Problem::Call(Localized("cannot remove %s: %s"), path, err);
}

Problem CannotOpen(const std::string& path, int err) {
    // TRANSLATORS: %s is a file or directory, then the system's reason.
    return Problem::Call(Localized("cannot open %s: %s"), path, err);
}

// The rule a file or directory standing where a directory must be breaks.
std::string NotADirectory() {
    // TRANSLATORS: completes "<path> %s; it is left as it is".
    return Localized("is not a directory (a symbolic link or a file stands there)");
}

// Lists the store, refusing anything that is not a file of a store (the
// temporaries of a key being written are passed over).
Problem List(int dir, const std::string& path, Contents& contents) {
    std::vector<std::string> names;
    if (const int err = privatefile::ListNames(dir, names); err != 0) {
        return CannotList(path, err);
    }
    for (const std::string& name : names) {
        KeyId id;
        if (name == storelayout::kPreferredName || name == storelayout::kBindingName ||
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
    const std::string preferredPath = path + "/" + storelayout::kPreferredName;
    const auto outcome =
        privatefile::ReadPrivateFile(dir, storelayout::kPreferredName, preferredPath, sizeof line,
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
        return Problem::Absent(Localized("%s disappeared while the store was read"),
                               {AsPath(path + "/" + keystore::IdName(id))});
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
        return Problem::Call(Localized("cannot examine %s: %s"), path, errno);
    }
    if (Problem problem = privatefile::CheckPrivate(info, path, "0700"); !problem.ok()) {
        return problem;
    }
    std::optional<StoreId> bound;
    if (Problem problem = keystore::ReadBinding(fd, path, bound); !problem.ok()) {
        return problem;
    }
    if (bound && bound != live) {
        if (const std::string why = loginkeyring::DeleteWrappingKey(*bound, storePath);
            !why.empty()) {
            return Problem::Other(
                // TRANSLATORS: %s is a directory, then why (about the login keyring).
                Localized("cannot remove what an interrupted conversion left in %s: %s"),
                {AsPath(path), why});
        }
        Step("leftover-item-deleted");
    }
    std::vector<std::string> names;
    if (const int err = privatefile::ListNames(fd, names); err != 0) {
        return CannotList(path, err);
    }
    Problem problem;
    for (const std::string& name : names) {
        if (unlinkat(fd, name.c_str(), 0) != 0 && problem.ok()) {
            problem = CannotRemove(path + "/" + name, errno);
        }
    }
    if (problem.ok() && unlinkat(velmor, kConvertName, AT_REMOVEDIR) != 0) {
        problem = CannotRemove(path, errno);
    }
    fsync(velmor);
    removed = problem.ok();
    return problem;
}

// Returns false with `problem` empty when there is no store.
bool Open(OpenStore& store, Problem& problem) {
    storelayout::Paths paths;
    problem = keystore::OpenExistingStore(store.velmor, store.dir, paths);
    if (!problem.ok()) {
        if (problem.kind() == Problem::Kind::kAbsent) {
            problem = {};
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
        problem = Problem::Other(
            // TRANSLATORS: %s is the store's directory.
            Localized("%s was replaced while it was being opened; try again"),
            {AsPath(store.path)});
        return false;
    }
    if (problem = keystore::ReadBinding(store.dir.get(), store.path, store.bound); !problem.ok()) {
        return false;
    }
    // Whether a conversion left anything must be known, not guessed from a
    // failed open: a report must not name leftovers that are not there.
    if (faccessat(store.velmor.get(), kConvertName, F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            // TRANSLATORS: %s is a directory, then the system's reason.
            problem = Problem::Call(Localized("cannot examine %s: %s"),
                                    store.velmorPath + "/" + kConvertName, errno);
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
    if (!store.leftover.ok()) {
        // TRANSLATORS: a line of the store command's report; %s is a directory, then what
        // stops its removal.
        return Fill(Localized("an interrupted conversion left %s, which is not the store in use; "
                              "it cannot be removed yet: %s"),
                    {path, store.leftover.Text()}) +
               "\n";
    }
    if (!store.cleaned) {
        return "";
    }
    // TRANSLATORS: a line of the store command's report; %s is a directory.
    return Fill(Localized("removed what an interrupted conversion left in %s"), {path}) + "\n";
}

} // namespace storeadmin

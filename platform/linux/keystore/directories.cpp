#include "platform/linux/keystore/directories.h"

#include "platform/messages.h"

#include <cerrno>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace keystore {
namespace {

using privatefile::Errno;
using privatefile::FileDescriptor;
using privatefile::Problem;
using privatefile::Unusable;

// "cannot examine <path>: <why>", with the reason of the errno the failed
// call left.
Problem CannotExamine(const std::string& path, int err) {
    // TRANSLATORS: %s is a path, then the system's reason.
    return Problem::Call(Localized("cannot examine %s: %s"), path, err);
}

Problem CannotCreateDirectory(const std::string& path, int err) {
    if (err == EACCES || err == EPERM || err == EROFS) {
        // A home that may not be written (a service account's, a read-only
        // system): the store can live elsewhere.
        return Problem::Call(
            // TRANSLATORS: %s is a path, then the system's reason. XDG_DATA_HOME
            // is the name of an environment variable; it stays as it is.
            Localized("cannot create the directory %s: %s; to keep the key store "
                      "elsewhere, set XDG_DATA_HOME to a directory you may write to"),
            path, err);
    }
    // TRANSLATORS: %s is a path, then the system's reason.
    return Problem::Call(Localized("cannot create the directory %s: %s"), path, err);
}

Problem CannotOpenDirectory(const std::string& path, int err) {
    // TRANSLATORS: %s is a path, then the system's reason.
    return Problem::Call(Localized("cannot open the directory %s: %s"), path, err);
}

std::string UserName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        // TRANSLATORS: a user: %s is the user's name, then the number.
        return Fill(Localized("%s, user id %s"), {found->pw_name, std::to_string(uid)});
    }
    // TRANSLATORS: a user without a name; %s is the number.
    return Fill(Localized("user id %s"), {std::to_string(uid)});
}

// Sets a directory this program has just made to 0700, whatever the umask
// left it with.
int MakePrivateDirectory(int parent, const char* name) {
    if (mkdirat(parent, name, 0700) != 0) {
        return errno;
    }
    if (fchmodat(parent, name, 0700, 0) != 0) {
        const int err = errno;
        unlinkat(parent, name, AT_REMOVEDIR); // a directory of the wrong mode is not left
        return err;
    }
    return 0;
}

// mkdir -p for the data home. A directory is made only inside one that
// belongs to the current user or to root: never in another user's home. Each
// directory made is added to `made`.
Problem MakeDataHome(const std::string& path, std::vector<std::string>& made) {
    std::string above = "/";
    struct stat parent {};
    if (stat("/", &parent) != 0) {
        return CannotExamine("/", errno);
    }
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string name = path.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        const std::string current = above + (above.size() > 1 ? "/" : "") + name;
        struct stat info {};
        if (stat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return CannotExamine(current, errno);
            }
            if (parent.st_uid != geteuid() && parent.st_uid != 0) {
                return Problem::Other(
                    // TRANSLATORS: the first %s is the directory that would be
                    // made, the second the directory it would be made in, then
                    // its owner and the user running the program (as "alice,
                    // user id 1000").
                    Localized("will not create %s: %s belongs to %s, not to you (%s)"),
                    {AsPath(current), AsPath(above), UserName(parent.st_uid), UserName(geteuid())});
            }
            if (const int err = MakePrivateDirectory(AT_FDCWD, current.c_str()); err != 0) {
                return CannotCreateDirectory(current, err);
            }
            made.push_back(current);
            if (stat(current.c_str(), &info) != 0) {
                return CannotExamine(current, errno);
            }
        }
        above = current;
        parent = info;
    }
    return {};
}

// Opens `name` below `parent` without following links, creating it (0700)
// when it is absent and `made` is given, which then lists it.
Problem OpenDirectory(int parent, const std::string& path, const char* name,
                      std::vector<std::string>* made, const std::string& storePath,
                      FileDescriptor& out, struct stat& info) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == ENOENT && made != nullptr) {
        const int err = MakePrivateDirectory(parent, name);
        if (err != 0 && err != EEXIST) {
            return CannotCreateDirectory(path, err);
        }
        if (err == 0) {
            made->push_back(path);
        }
        fd = openat(parent, name, flags);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            // TRANSLATORS: %s is the key store's directory.
            return Problem::Absent(Localized("there is no key store at %s"), {AsPath(storePath)});
        }
        if (err == ELOOP || err == ENOTDIR) {
            // TRANSLATORS: completes a sentence whose subject is a path.
            return Unusable(path, Localized("is not a directory (a symbolic link or a file stands "
                                            "there)"));
        }
        return CannotOpenDirectory(path, err);
    }
    out = FileDescriptor(fd);
    if (fstat(fd, &info) != 0) {
        return CannotExamine(path, errno);
    }
    return {};
}

} // namespace

Problem OpenStore(std::vector<std::string>* made, FileDescriptor& dir, std::string& path,
                  Chain& chain, FileDescriptor* parent, storelayout::Paths* where) {
    const std::string home = storelayout::DataHome();
    if (home.empty()) {
        // TRANSLATORS: XDG_DATA_HOME and HOME are names of environment
        // variables; they stay as they are.
        return Problem::Other(Localized("cannot find the key store: neither XDG_DATA_HOME nor HOME "
                                        "names a directory"),
                              {});
    }
    const storelayout::Paths paths = storelayout::Below(home);
    path = paths.store;
    if (where != nullptr) {
        *where = paths;
    }
    int fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && made != nullptr) {
        if (Problem problem = MakeDataHome(home, *made); !problem.ok()) {
            return problem;
        }
        fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            // TRANSLATORS: the first %s is the key store's directory, the
            // second the directory that would hold it.
            return Problem::Absent(Localized("there is no key store at %s (%s does not exist)"),
                                   {AsPath(path), AsPath(home)});
        }
        return CannotOpenDirectory(home, err);
    }
    FileDescriptor base(fd);
    if (fstat(base.get(), &chain.dataHome) != 0) {
        return CannotExamine(home, errno);
    }
    if (Problem problem = privatefile::CheckTrustedDirectory(chain.dataHome, home); !problem.ok()) {
        return problem;
    }
    FileDescriptor velmor;
    const std::string& velmorPath = paths.app;
    if (Problem problem = OpenDirectory(base.get(), velmorPath, storelayout::kAppName, made, path,
                                        velmor, chain.velmor);
        !problem.ok()) {
        return problem;
    }
    if (Problem problem = privatefile::CheckTrustedDirectory(chain.velmor, velmorPath);
        !problem.ok()) {
        return problem;
    }
    if (Problem problem = OpenDirectory(velmor.get(), path, storelayout::kStoreName, made, path,
                                        dir, chain.protect);
        !problem.ok()) {
        return problem;
    }
    if (parent != nullptr) {
        *parent = std::move(velmor);
    }
    return privatefile::CheckPrivate(chain.protect, path, "0700");
}

Problem OpenExistingStore(privatefile::FileDescriptor& parent, privatefile::FileDescriptor& dir,
                          storelayout::Paths& paths) {
    Chain chain;
    std::string path;
    return OpenStore(nullptr, dir, path, chain, &parent, &paths);
}

bool StillAt(int dir, const std::string& path) {
    struct stat open {};
    struct stat now {};
    return fstat(dir, &open) == 0 && lstat(path.c_str(), &now) == 0 && open.st_dev == now.st_dev &&
           open.st_ino == now.st_ino;
}

void RemoveMade(const std::vector<std::string>& made) {
    for (auto path = made.rbegin(); path != made.rend(); ++path) {
        rmdir(path->c_str());
    }
}

} // namespace keystore

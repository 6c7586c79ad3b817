// The output file through POSIX calls: the path walked one part at a time
// without following links on the way (a link is checked, then followed by
// hand), a temporary file made in the target's folder through the folder's
// descriptor, fsync, rename, and an fsync of the folder.

#include "platform/output_file.h"

#include "platform/linux/file_descriptor.h"
#include "platform/messages.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message that the output file cannot be written, for the system's
// reason `code`.
Problem CannotWrite(const std::string& path, int code) {
    // TRANSLATORS: %s is the output file's name, then the system's reason.
    return Problem::Call(Localized("cannot write '%s': %s"), path, code);
}

// The file a path names once symbolic links are followed: its folder, held
// open so that nothing can move it between the checks and the rename, the
// folder's name for messages, the file's name in it, and what is there now.
struct Target {
    FileDescriptor folder;
    std::string folderName;
    std::string name;
    bool exists = false;
    struct stat info {};
};

// As many links as the system's own path lookup follows.
constexpr int kMaxLinks = 40;

// `base` with `name` after it, as a path to show.
std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) {
        return name;
    }
    return base.back() == '/' ? base + name : base + "/" + name;
}

// The folder `shown` (a path to show) once `part` of a path is entered. Each
// part of `shown` is a folder that was entered, never a link, so ".." takes
// the last part back off as the system's own ".." would.
std::string Enter(const std::string& shown, const std::string& part) {
    if (part == "..") {
        const std::size_t slash = shown.rfind('/');
        const std::string last = slash == std::string::npos ? shown : shown.substr(slash + 1);
        if (shown == "/") {
            return shown;
        }
        if (!shown.empty() && last != "..") {
            return slash == std::string::npos ? "" : shown.substr(0, slash == 0 ? 1 : slash);
        }
    }
    return Join(shown, part);
}

// The parts of a path between its slashes, the last one kept even when it is
// empty (a path that ends in a slash names a folder).
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        if (slash == std::string::npos) {
            parts.push_back(path.substr(from));
            return parts;
        }
        if (slash > from && path.compare(from, slash - from, ".") != 0) {
            parts.push_back(path.substr(from, slash - from));
        }
        from = slash + 1;
    }
}

// Whether a symbolic link owned by `owner` in a folder with the status
// `folder` may be followed. In a sticky folder that everyone may write to (/tmp), anyone may
// leave a link that leads to a file of the caller's; as the system's
// protected_symlinks rule has it, only a link of the caller's own or of the
// folder's owner is followed there. The rule is applied whatever that
// setting is, since the links are followed here and not by the system.
bool MayFollow(const struct stat& folder, uid_t owner) {
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) != shared || owner == geteuid() || owner == folder.st_uid;
}

bool Resolve(const std::string& path, Target& target, Problem& error) {
    if (path.empty()) {
        error = Problem::Words(Localized("the output file's name is empty"));
        return false;
    }
    // Each part is opened from the folder before it without following a
    // link; a link is checked, then its text takes its place.
    std::vector<std::string> parts = Split(path);
    std::string shown = path[0] == '/' ? "/" : "";
    FileDescriptor folder(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    int links = 0;
    // Whether the name to write came from a link, whose target must exist.
    bool linked = false;
    std::size_t next = 0;
    // The part being opened.
    std::size_t at = 0;
    const auto fail = [&](int code) {
        if (linked) {
            // TRANSLATORS: %s is the output file's name, then the system's
            // reason.
            error =
                Problem::Call(Localized("cannot write '%s': it is a symbolic link that cannot be "
                                        "followed: %s"),
                              path, code);
        } else if (code == ENOENT) {
            std::string missing = shown;
            for (std::size_t i = at; i + 1 < parts.size(); ++i) {
                missing = Join(missing, parts[i]);
            }
            // TRANSLATORS: %s is the output file's name, then the folder the
            // file would be made in, then the system's reason.
            error = Problem::Other(
                Localized("cannot write '%s': cannot create a file in '%s': %s"),
                {AsPath(path), AsPath(missing.empty() ? "." : missing), ErrorText(code)});
        } else {
            error = CannotWrite(path, code);
        }
        return false;
    };
    if (folder.get() < 0) {
        return fail(errno);
    }
    struct stat info {};
    while (next < parts.size()) {
        const std::string part = parts[next];
        const bool last = next + 1 == parts.size();
        if (last && (part.empty() || part == "." || part == "..")) {
            return fail(EISDIR);
        }
        at = next++;
        if (part.empty() || part == ".") {
            continue;
        }
        FileDescriptor opened(openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0 || fstat(opened.get(), &info) != 0) {
            const int code = errno;
            if (last && code == ENOENT && !linked) {
                break; // a new file
            }
            return fail(code);
        }
        if (S_ISLNK(info.st_mode)) {
            // A link is read through its folder; the link itself is no
            // longer needed.
            opened = FileDescriptor();
            struct stat held {};
            if (fstat(folder.get(), &held) != 0) {
                return fail(errno);
            }
            if (!MayFollow(held, info.st_uid)) {
                error = Problem::Other(
                    // TRANSLATORS: %s is the output file's name, then the symbolic
                    // link's. A sticky folder that everyone may write to is one as
                    // /tmp.
                    Localized("cannot write '%s': '%s' is a symbolic link that another "
                              "user made in a folder that everyone may write to (as "
                              "/tmp), and such a link is not followed; name the file "
                              "it leads to instead if that is the file meant"),
                    {AsPath(path), Join(shown, part)});
                return false;
            }
            if (++links > kMaxLinks) {
                return fail(ELOOP);
            }
            linked = linked || last;
            std::vector<char> text(PATH_MAX + 1);
            const ssize_t length = readlinkat(folder.get(), part.c_str(), text.data(), text.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
                return fail(length < 0 ? errno : ENAMETOOLONG);
            }
            const std::string leads(text.data(), static_cast<std::size_t>(length));
            std::vector<std::string> rest = Split(leads);
            rest.insert(rest.end(), parts.begin() + static_cast<std::ptrdiff_t>(next), parts.end());
            parts = std::move(rest);
            next = 0;
            if (leads[0] == '/') {
                FileDescriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (root.get() < 0) {
                    return fail(errno);
                }
                folder = std::move(root);
                shown = "/";
            }
            continue;
        }
        if (last) {
            target.exists = true;
            target.info = info;
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(ENOTDIR);
        }
        folder = std::move(opened);
        shown = Enter(shown, part);
    }
    target.folder = std::move(folder);
    target.folderName = shown.empty() ? "." : shown;
    target.name = parts.back();
    if (!target.exists) {
        return true;
    }
    if (S_ISDIR(target.info.st_mode)) {
        error = CannotWrite(path, EISDIR);
        return false;
    }
    if (!S_ISREG(target.info.st_mode)) {
        // TRANSLATORS: %s is the output file's name.
        error = Problem::Other(
            Localized("cannot write '%s': it is not a regular file, which the output "
                      "would replace"),
            {AsPath(path)});
        return false;
    }
    // The file is replaced, not written, but a file its owner made read-only
    // is refused as the shell's ">" would refuse it.
    if (faccessat(target.folder.get(), target.name.c_str(), W_OK, 0) != 0) {
        error = CannotWrite(path, errno);
        return false;
    }
    return true;
}

// Every signal that can come from outside is held back while this lives, so
// that none ends the program between making a temporary file and removing or
// renaming it. A file size limit makes the write fail rather than end the
// program.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t all;
        sigfillset(&all);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
            sigdelset(&all, fault);
        }
        sigprocmask(SIG_BLOCK, &all, &m_before);
        std::signal(SIGXFSZ, SIG_IGN);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &m_before, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t m_before{};
};

// A new temporary file beside the target, or none (-1) with `error` set;
// `name` is its name in the target's folder.
FileDescriptor MakeTemporary(const std::string& path, const Target& target, std::string& name,
                             Problem& error) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && code == EEXIST; ++attempt) {
        unsigned char random[6] = {};
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            code = errno;
            break;
        }
        // Named after the target, cut so that a name near the longest a
        // folder takes still leaves room for the suffix.
        name = "." + target.name.substr(0, 200) + ".velmor-";
        for (unsigned char r : random) {
            name += kLetters[r % (sizeof kLetters - 1)];
        }
        fd = openat(target.folder.get(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        code = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        // TRANSLATORS: %s is the output file's name, then the folder the
        // file would be made in, then the system's reason.
        error = Problem::Other(Localized("cannot write '%s': cannot create a file in '%s': %s"),
                               {AsPath(path), target.folderName, ErrorText(code)});
    }
    return FileDescriptor(fd);
}

bool WriteAll(int fd, const char* data, std::size_t size, int& code) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            code = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool CheckOutputFile(const std::string& path, Problem& error) {
    Target target;
    if (!Resolve(path, target, error)) {
        return false;
    }
    HeldSignals held;
    std::string name;
    const FileDescriptor file = MakeTemporary(path, target, name, error);
    if (file.get() < 0) {
        return false;
    }
    unlinkat(target.folder.get(), name.c_str(), 0);
    return true;
}

bool WriteOutputFile(const std::string& path, const void* data, std::size_t size, Problem& error) {
    Target target;
    if (!Resolve(path, target, error)) {
        return false;
    }
    HeldSignals held;
    std::string name;
    FileDescriptor file = MakeTemporary(path, target, name, error);
    const int fd = file.get();
    if (fd < 0) {
        return false;
    }
    if (target.exists && (target.info.st_uid != geteuid() || target.info.st_gid != getegid())) {
        // Only root may give a file away; anyone else's replacement is theirs,
        // as an editor's saved copy is.
        (void)!fchown(fd, target.info.st_uid, target.info.st_gid);
    }
    const mode_t mode = target.exists ? (target.info.st_mode & 0777) : 0600;
    int code = 0;
    bool replacing = false;
    if (fchmod(fd, mode) != 0) {
        code = errno;
    }
    if (code == 0 && WriteAll(fd, static_cast<const char*>(data), size, code) && fsync(fd) != 0) {
        code = errno;
    }
    // Closed here, not by its owner: some file systems (NFS) report a
    // failed write only when the file is closed, and that is an error.
    if (file.close() != 0 && code == 0) {
        code = errno;
    }
    if (code == 0 && renameat(target.folder.get(), name.c_str(), target.folder.get(),
                              target.name.c_str()) != 0) {
        code = errno;
        replacing = true;
    }
    if (code != 0) {
        unlinkat(target.folder.get(), name.c_str(), 0);
        // TRANSLATORS: %s is the output file's name, then the system's
        // reason.
        error = replacing ? Problem::Call(Localized("cannot replace '%s': %s"), path, code)
                          : CannotWrite(path, code);
        return false;
    }
    // The rename itself is durable once the folder is.
    const FileDescriptor folder(
        openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        const bool synced = fsync(folder.get()) == 0 || errno == EINVAL;
        code = errno;
        if (!synced) {
            // TRANSLATORS: %s is the output file's name, then the system's
            // reason.
            error = Problem::Call(
                Localized("'%s' was written, but its folder could not be made durable: %s"), path,
                code);
            return false;
        }
    }
    return true;
}

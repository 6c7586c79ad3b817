// The output file through POSIX calls: a temporary file from mkostemp in the
// target's folder, fsync, rename, and an fsync of the folder.

#include "platform/output_file.h"

#include "platform/messages.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message that the output file cannot be written, for the system's
// reason `code`.
std::string CannotWrite(const std::string& path, int code) {
    // TRANSLATORS: %s is the output file's name, then the system's reason.
    return Fill(Localized("cannot write '%s': %s"), {path, ErrorText(code)});
}

// The file a path names once a symbolic link is followed, split into its
// folder and name, and what is there now.
struct Target {
    std::string folder;
    std::string name;
    bool exists = false;
    struct stat info {};
};

bool Resolve(const std::string& path, Target& target, std::string& error) {
    if (path.empty()) {
        error = Localized("the output file's name is empty");
        return false;
    }
    std::string resolved = path;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            char* real = realpath(path.c_str(), nullptr);
            if (real == nullptr) {
                const int code = errno;
                // TRANSLATORS: %s is the output file's name, then the
                // system's reason.
                error = Fill(Localized("cannot write '%s': it is a symbolic link that cannot be "
                                       "followed: %s"),
                             {path, ErrorText(code)});
                return false;
            }
            resolved = real;
            std::free(real);
            if (stat(resolved.c_str(), &info) != 0) {
                error = CannotWrite(path, errno);
                return false;
            }
        }
        if (S_ISDIR(info.st_mode)) {
            error = CannotWrite(path, EISDIR);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            // TRANSLATORS: %s is the output file's name.
            error = Fill(Localized("cannot write '%s': it is not a regular file, which the output "
                                   "would replace"),
                         {path});
            return false;
        }
        // The file is replaced, not written, but a file its owner made
        // read-only is refused as the shell's ">" would refuse it.
        if (access(resolved.c_str(), W_OK) != 0) {
            error = CannotWrite(path, errno);
            return false;
        }
        target.exists = true;
        target.info = info;
    } else if (errno != ENOENT) {
        error = CannotWrite(path, errno);
        return false;
    }
    const std::size_t slash = resolved.rfind('/');
    target.folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : resolved.substr(0, slash));
    target.name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    if (target.name.empty()) {
        error = CannotWrite(path, EISDIR);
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

// A new temporary file beside the target, or -1 with `error` set.
int MakeTemporary(const std::string& path, const Target& target, std::vector<char>& name,
                  std::string& error) {
    // Named after the target, cut so that a name near the longest a folder
    // takes still leaves room for the suffix.
    const std::string pattern =
        target.folder + "/." + target.name.substr(0, 200) + ".velmor-XXXXXX";
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        // TRANSLATORS: %s is the output file's name, then the folder the
        // file would be made in, then the system's reason.
        error = Fill(Localized("cannot write '%s': cannot create a file in '%s': %s"),
                     {path, target.folder, ErrorText(code)});
    }
    return fd;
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

bool CheckOutputFile(const std::string& path, std::string& error) {
    Target target;
    if (!Resolve(path, target, error)) {
        return false;
    }
    HeldSignals held;
    std::vector<char> name;
    const int fd = MakeTemporary(path, target, name, error);
    if (fd < 0) {
        return false;
    }
    unlink(name.data());
    close(fd);
    return true;
}

bool WriteOutputFile(const std::string& path, const void* data, std::size_t size,
                     std::string& error) {
    Target target;
    if (!Resolve(path, target, error)) {
        return false;
    }
    HeldSignals held;
    std::vector<char> name;
    int fd = MakeTemporary(path, target, name, error);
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
    if (close(fd) != 0 && code == 0) {
        code = errno;
    }
    if (code == 0 && rename(name.data(), (target.folder + "/" + target.name).c_str()) != 0) {
        code = errno;
        replacing = true;
    }
    if (code != 0) {
        unlink(name.data());
        // TRANSLATORS: %s is the output file's name, then the system's
        // reason.
        error = replacing ? Fill(Localized("cannot replace '%s': %s"), {path, ErrorText(code)})
                          : CannotWrite(path, code);
        return false;
    }
    // The rename itself is durable once the folder is.
    const int folder = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const bool synced = fsync(folder) == 0 || errno == EINVAL;
        code = errno;
        close(folder);
        if (!synced) {
            // TRANSLATORS: %s is the output file's name, then the system's
            // reason.
            error =
                Fill(Localized("'%s' was written, but its folder could not be made durable: %s"),
                     {path, ErrorText(code)});
            return false;
        }
    }
    return true;
}

// The output file through POSIX calls: a temporary file made in the target's
// folder through the folder's descriptor (the target found by
// output_path.cpp), written, fsync, rename, and an fsync of the folder.

#include "platform/output_file.h"

#include "platform/linux/file_descriptor.h"
#include "platform/linux/output_path.h"
#include "platform/messages.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

using outputfile::CannotWrite;
using outputfile::Resolve;
using outputfile::Target;

namespace {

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

// A new file cannot be made in the target's folder.
Problem CannotCreateIn(const std::string& path, const Target& target, int code) {
    // TRANSLATORS: %s is the output file's name, then the folder the file
    // would be made in, then the system's reason.
    return Problem::Other(Localized("cannot write '%s': cannot create a file in '%s': %s"),
                          {AsPath(path), AsPath(target.folderName), ErrorText(code)});
}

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
        error = CannotCreateIn(path, target, code);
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
    // A file without a name shows that the folder takes a new file and
    // leaves nothing behind, whatever fails after it. Only where the file
    // system makes none is a named one made and removed.
    const FileDescriptor unnamed(
        openat(target.folder.get(), ".", O_WRONLY | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600));
    if (unnamed.get() >= 0) {
        return true;
    }
    if (const int code = errno; code != EOPNOTSUPP && code != EISDIR && code != EINVAL) {
        error = CannotCreateIn(path, target, code);
        return false;
    }
    HeldSignals held;
    std::string name;
    const FileDescriptor file = MakeTemporary(path, target, name, error);
    if (file.get() < 0) {
        return false;
    }
    if (unlinkat(target.folder.get(), name.c_str(), 0) != 0) {
        // TRANSLATORS: %s is the file made to check that the output's folder
        // takes one (beside the output file), then the system's reason.
        error = Problem::Call(Localized("cannot remove '%s', made to check that its folder "
                                        "takes a new file: %s"),
                              target.folderName + "/" + name, errno);
        return false;
    }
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
            error = Problem::Call(
                // TRANSLATORS: %s is the output file's name, then the system's
                // reason.
                Localized("'%s' was written, but its folder could not be made durable: %s"), path,
                code);
            return false;
        }
    }
    return true;
}

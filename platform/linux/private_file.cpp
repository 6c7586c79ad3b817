#include "platform/linux/private_file.h"

#include "platform/messages.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace privatefile {

DirectoryLock::DirectoryLock(int dir) : m_dir(dir) {
    while (flock(m_dir, LOCK_EX) != 0 && errno == EINTR) {
    }
}

DirectoryLock::~DirectoryLock() {
    flock(m_dir, LOCK_UN);
}

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

std::string Errno(int err) {
    return ErrorText(err);
}

Problem Unusable(const std::string& path, const std::string& rule) {
    return path + " " + rule + "; it is left as it is";
}

namespace {

std::string Mode(const struct stat& info) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return mode;
}

// The path as one word for a POSIX shell: in single quotes, each single
// quote written as '\''.
std::string ShellQuoted(const std::string& path) {
    std::string quoted = "'";
    for (const char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

const char kFixStart[] = " (fix: chmod ";

// The command that takes group and others off, for the end of a message.
std::string ChmodFix(const std::string& path, const char* requiredMode) {
    // "0600" is typed as "600".
    const std::string mode = requiredMode[0] == '0' ? requiredMode + 1 : requiredMode;
    return kFixStart + mode + " " + ShellQuoted(path) + ")";
}

std::string NotYours(const struct stat& info) {
    return "is owned by user id " + std::to_string(info.st_uid) + ", not by you (user id " +
           std::to_string(geteuid()) + ")";
}

} // namespace

Problem CheckPrivate(const struct stat& info, const std::string& path, const char* requiredMode) {
    if (info.st_uid != geteuid()) {
        return Unusable(path, NotYours(info));
    }
    if ((info.st_mode & 077) != 0) {
        return Unusable(path, "is open to group or others (mode " + Mode(info) + "); it must be " +
                                  requiredMode) +
               ChmodFix(path, requiredMode);
    }
    return {};
}

Problem ExtendProblem(const Problem& problem, const std::string& words) {
    const std::size_t fix = problem.rfind(kFixStart);
    if (fix == std::string::npos) {
        return problem + words;
    }
    return problem.substr(0, fix) + words + problem.substr(fix);
}

Problem CheckTrustedDirectory(const struct stat& info, const std::string& path) {
    if (!S_ISDIR(info.st_mode)) {
        return Unusable(path, "is not a directory");
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        return Unusable(path, NotYours(info) + " or by root");
    }
    if ((info.st_mode & 022) != 0) {
        return Unusable(path, "can be written by group or others (mode " + Mode(info) +
                                  "), who could replace what it holds");
    }
    return {};
}

bool SameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_nlink == b.st_nlink &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

ReadOutcome ReadPrivateFile(int dir, const std::string& name, const std::string& path,
                            std::size_t expected, unsigned char* out, struct stat& info,
                            Problem& problem) {
    const int fd =
        openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            return ReadOutcome::kAbsent;
        }
        problem = err == ELOOP ? Unusable(path, "is a symbolic link; it must be a regular file")
                               : "cannot open " + path + ": " + Errno(err);
        return ReadOutcome::kRefused;
    }
    FileDescriptor file(fd);
    if (fstat(fd, &info) != 0) {
        problem = "cannot examine " + path + ": " + Errno(errno);
        return ReadOutcome::kRefused;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = Unusable(path, "is not a regular file");
    } else if (info.st_nlink != 1) {
        problem = Unusable(path, "has " + std::to_string(info.st_nlink) +
                                     " hard links; it must have exactly one");
    } else if (Problem owner = CheckPrivate(info, path, "0600"); !owner.empty()) {
        problem = owner;
    } else if (static_cast<std::size_t>(info.st_size) != expected) {
        problem = Unusable(path, "has " + std::to_string(info.st_size) + " bytes instead of " +
                                     std::to_string(expected) + " (truncated or not a store file)");
    }
    if (!problem.empty()) {
        return ReadOutcome::kRefused;
    }
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t got = read(fd, out + done, expected - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            problem = "cannot read " + path + ": " + (got < 0 ? Errno(errno) : "it ended early");
            return ReadOutcome::kRefused;
        }
        done += static_cast<std::size_t>(got);
    }
    return ReadOutcome::kRead;
}

namespace {

// Publishes a finished temporary file under its final name, never replacing
// a file that is already there. Returns 0 or an errno value.
int PublishNoReplace(int dir, const std::string& from, const std::string& to) {
    if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) {
        return err;
    }
    // File systems without no-replace renames: a hard link fails just the same
    // when the name is taken.
    if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        return errno;
    }
    unlinkat(dir, from.c_str(), 0);
    return 0;
}

// Writes `size` bytes to a new private temporary file in `dir` and makes them
// durable. Returns the temporary name, or an empty string with `err` set.
std::string WriteTemporary(int dir, const unsigned char* bytes, std::size_t size, int& err) {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[2 * sizeof random + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    const std::string name = std::string(".new-") + hex;
    const int fd =
        openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
        return {};
    }
    FileDescriptor file(fd);
    std::size_t done = 0;
    err = 0;
    if (fchmod(fd, 0600) != 0) {
        err = errno;
    }
    while (err == 0 && done < size) {
        const ssize_t wrote = write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            err = wrote < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (err == 0 && fsync(fd) != 0) {
        err = errno;
    }
    if (err != 0) {
        unlinkat(dir, name.c_str(), 0);
        return {};
    }
    return name;
}

} // namespace

int CreateWithoutReplacing(int dir, const std::string& name, const unsigned char* bytes,
                           std::size_t size) {
    int err = 0;
    const std::string temporary = WriteTemporary(dir, bytes, size, err);
    if (temporary.empty()) {
        return err;
    }
    err = PublishNoReplace(dir, temporary, name);
    if (err != 0) {
        unlinkat(dir, temporary.c_str(), 0);
    }
    return err;
}

} // namespace privatefile

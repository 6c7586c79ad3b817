#include "platform/linux/private_file.h"

#include "platform/messages.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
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

std::string Errno(int err) {
    return ErrorText(err);
}

int ListNames(int dir, std::vector<std::string>& names) {
    names.clear();
    const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
        return errno;
    }
    DIR* listing = fdopendir(copy);
    if (listing == nullptr) {
        const int err = errno;
        close(copy);
        return err;
    }
    int err = 0;
    for (;;) {
        // readdir says both "no more" and "failed" with null; only errno
        // tells them apart.
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) {
            err = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    if (err != 0) {
        names.clear();
    }
    return err;
}

Problem CannotList(const std::string& path, int err) {
    // TRANSLATORS: %s is a directory, then the system's reason.
    return Problem::Call(Localized("cannot list %s: %s"), path, err);
}

Problem CannotCreate(const std::string& path, int err) {
    // TRANSLATORS: %s is the path of a file, then the system's reason.
    return Problem::Call(Localized("cannot create %s: %s"), path, err);
}

Problem Unusable(const std::string& path, const std::string& rule) {
    return Problem::Rule(path, rule);
}

namespace {

std::string Mode(const struct stat& info) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return mode;
}

// The command that gives `path` the mode `requiredMode`: it stays as a shell
// takes it, whatever the language.
Problem::Fix Chmod(const std::string& path, const char* requiredMode) {
    // "0600" is typed as "600".
    const std::string mode = requiredMode[0] == '0' ? requiredMode + 1 : requiredMode;
    return {"chmod " + mode, path};
}

std::string NotYours(const struct stat& info, bool orRoot) {
    const std::string owner = std::to_string(info.st_uid);
    const std::string you = std::to_string(geteuid());
    if (orRoot) {
        // TRANSLATORS: completes a sentence whose subject is the path of a
        // directory ("<path> is owned by ..."); each %s is a number.
        return Fill(Localized("is owned by user id %s, not by you (user id %s) or by root"),
                    {owner, you});
    }
    // TRANSLATORS: completes a sentence whose subject is a path ("<path> is
    // owned by ..."); each %s is a number.
    return Fill(Localized("is owned by user id %s, not by you (user id %s)"), {owner, you});
}

} // namespace

Problem CheckPrivate(const struct stat& info, const std::string& path, const char* requiredMode) {
    if (info.st_uid != geteuid()) {
        return Unusable(path, NotYours(info, false));
    }
    if ((info.st_mode & 077) != 0) {
        return Problem::Rule(path,
                             // TRANSLATORS: completes a sentence whose subject is the path of a
                             // file or directory; the first %s is its mode (0755), the second the
                             // mode it needs (0700).
                             Fill(Localized("is open to group or others (mode %s); it must be %s"),
                                  {Mode(info), requiredMode}),
                             Chmod(path, requiredMode));
    }
    return {};
}

Problem CheckTrustedDirectory(const struct stat& info, const std::string& path) {
    if (!S_ISDIR(info.st_mode)) {
        // TRANSLATORS: completes a sentence whose subject is a path.
        return Unusable(path, Localized("is not a directory"));
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        return Unusable(path, NotYours(info, true));
    }
    if ((info.st_mode & 022) != 0) {
        // TRANSLATORS: completes a sentence whose subject is the path of a
        // directory; %s is its mode (0775).
        const std::string rule = Fill(Localized("can be written by group or others (mode "
                                                "%s), who could replace what it holds"),
                                      {Mode(info)});
        if (info.st_uid != geteuid()) {
            return Unusable(path, rule);
        }
        // The user's own directory: the fix takes the write bits off and
        // keeps the rest.
        struct stat fixed = info;
        fixed.st_mode &= ~static_cast<mode_t>(022);
        return Problem::Rule(path, rule, Chmod(path, Mode(fixed).c_str()));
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
        if (err == ELOOP) {
            // TRANSLATORS: completes a sentence whose subject is the path of a
            // file.
            problem = Unusable(path, Localized("is a symbolic link; it must be a regular file"));
        } else {
            // TRANSLATORS: %s is a path, then the system's reason.
            problem = Problem::Call(Localized("cannot open %s: %s"), path, err);
        }
        return ReadOutcome::kRefused;
    }
    FileDescriptor file(fd);
    if (fstat(fd, &info) != 0) {
        const int err = errno;
        // TRANSLATORS: %s is a path, then the system's reason.
        problem = Problem::Call(Localized("cannot examine %s: %s"), path, err);
        return ReadOutcome::kRefused;
    }
    if (!S_ISREG(info.st_mode)) {
        // TRANSLATORS: completes a sentence whose subject is a path.
        problem = Unusable(path, Localized("is not a regular file"));
    } else if (info.st_nlink != 1) {
        const auto links = static_cast<unsigned long>(info.st_nlink);
        problem =
            Unusable(path,
                     // TRANSLATORS: completes a sentence whose subject is the path of
                     // a file; %s is the number of its names (hard links), never 1.
                     Fill(LocalizedPlural("has %s hard link; it must have exactly one",
                                          "has %s hard links; it must have exactly one", links),
                          {std::to_string(links)}));
    } else if (Problem owner = CheckPrivate(info, path, "0600"); !owner.ok()) {
        problem = owner;
    } else if (static_cast<std::size_t>(info.st_size) != expected) {
        const auto size = static_cast<unsigned long>(info.st_size);
        // TRANSLATORS: completes a sentence whose subject is the path of a
        // file; the first %s is its size in bytes, the second the size that
        // file must have.
        problem = Unusable(path, Fill(LocalizedPlural("has %s byte instead of %s (truncated or not "
                                                      "a store file)",
                                                      "has %s bytes instead of %s (truncated or "
                                                      "not a store file)",
                                                      size),
                                      {std::to_string(size), std::to_string(expected)}));
    }
    if (!problem.ok()) {
        return ReadOutcome::kRefused;
    }
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t got = read(fd, out + done, expected - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            const int err = errno;
            if (got < 0) {
                // TRANSLATORS: %s is a path, then the system's reason.
                problem = Problem::Call(Localized("cannot read %s: %s"), path, err);
            } else {
                problem =
                    // TRANSLATORS: %s is the path of a file that was shorter than
                    // it said when it was read.
                    Problem::Other(Localized("cannot read %s: it ended early"), {AsPath(path)});
            }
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
    const std::string name = kTemporaryPrefix + std::string(hex);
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

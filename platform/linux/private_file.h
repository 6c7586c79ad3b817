// Files and directories that only their owner may use: the rules they must
// pass, reading one after checking it, and creating one without ever
// replacing what is there. Knows nothing of what the files hold.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/linux/file_descriptor.h"
#include "platform/problem.h"

namespace privatefile {

// Owns an open file descriptor and closes it.
using ::FileDescriptor;

// Holds an exclusive flock on a directory while it lives: the store's
// first use and its conversions take it, one process at a time.
class DirectoryLock {
public:
    explicit DirectoryLock(int dir);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    int m_dir;
};

// What a check or an operation found wrong: the path and the rule it breaks,
// or the call that failed; ok() when all is well.
using ::Problem;

std::string Errno(int err);

// The names the directory `dir` holds, without "." and "..", read through a
// descriptor of its own. Returns 0, or the errno of the call that failed: a
// listing is whole or it is an error, never the part read before a failure.
int ListNames(int dir, std::vector<std::string>& names);

// "cannot list <path>: <the reason for `err`>".
Problem CannotList(const std::string& path, int err);

// "cannot create <path>: <the reason for `err`>".
Problem CannotCreate(const std::string& path, int err);

// "<path> <rule>; it is left as it is": a file or directory refused as it
// stands. `rule` is a Localized clause that completes the sentence the path
// begins.
Problem Unusable(const std::string& path, const std::string& rule);

// The current user owns it and nobody else may read, write or enter it.
// `requiredMode` is named in the message ("0600", "0700"); when the mode is
// what is wrong, the problem carries the chmod command that fixes it.
Problem CheckPrivate(const struct stat& info, const std::string& path, const char* requiredMode);

// A directory on the way to private files: a directory, owned by the current
// user or by root, that neither group nor others may write to (the rule
// OpenSSH applies to the path to authorized_keys).
Problem CheckTrustedDirectory(const struct stat& info, const std::string& path);

// Whether two examinations saw the same file in the same state (device, inode,
// size, mode, owner, links, modification time).
bool SameState(const struct stat& a, const struct stat& b);

enum class ReadOutcome { kRead, kAbsent, kRefused };

// Reads the whole regular file `name` in the open directory `dir` after
// checking that it is private, has one link and exactly `expected` bytes.
// `path` is the file's full path for messages; `info` receives what was
// examined.
ReadOutcome ReadPrivateFile(int dir, const std::string& name, const std::string& path,
                            std::size_t expected, unsigned char* out, struct stat& info,
                            Problem& problem);

// The names of the temporary files CreateWithoutReplacing writes before it
// publishes them: listings pass them over.
constexpr const char* kTemporaryPrefix = ".new-";

// Creates `name` in `dir` holding `bytes`, durably, with mode 0600 whatever
// the umask; never replaces a file that is there. Returns 0, or an errno value
// (EEXIST when the name is taken); a failure leaves no file behind.
int CreateWithoutReplacing(int dir, const std::string& name, const unsigned char* bytes,
                           std::size_t size);

} // namespace privatefile

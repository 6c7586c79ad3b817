// A file that a command-line program's output replaces as a whole: never
// truncated, never half written, and left as it was when anything fails.
//
// The new contents go to a temporary file beside the target, which is made
// durable and then renamed over it, so the target holds either its old
// contents or the new ones. A new file gets mode 0600 whatever the umask; a
// file that is there keeps its mode (and, where the system lets us, its
// owner). A symbolic link is followed: the file it points to is replaced and
// the link stays. Elsewhere than Windows a link in a sticky folder that
// everyone may write to (/tmp) is followed only when it belongs to the caller
// or to the folder's owner, and the temporary file exists only while
// the ending signals are held back, so no signal leaves it behind.
#pragma once

#include "platform/problem.h"

#include <cstddef>
#include <string>

// Checks, before anything is asked for, that `path` can be written: it is a
// regular file or does not exist yet, and a file can be made in its folder.
// On failure `error` names the file and the reason ("cannot write 'x':
// Read-only file system").
bool CheckOutputFile(const std::string& path, Problem& error);

// Replaces `path` with `size` bytes of `data`, as above. On failure the file
// is as it was, no temporary file is left, and `error` says why.
bool WriteOutputFile(const std::string& path, const void* data, std::size_t size, Problem& error);

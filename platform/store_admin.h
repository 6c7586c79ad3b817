// The key store behind data protection, for the store command: what it holds
// and where, and changing its kind (bound to the login keyring or not).
// Windows keeps its keys itself; there these say so.
#pragma once

#include <string>

#include "platform/problem.h"

namespace storeadmin {

enum class Outcome {
    kDone,         // `report` says what is there or what was done
    kFailed,       // `error` says what failed; nothing was changed (`report`, when not
                   // empty, is still true and is shown before it)
    kNotAvailable, // this system has no key store of ours (`error` says why)
};

// The store's kind, its keys (id, creation time, which one is preferred) and
// where each lives.
Outcome Describe(std::string& report, Problem& error);

// Converts the store to one bound to the login keyring, or back to one
// protected by file permissions only. Either the store is converted or it is
// left as it was, whenever the process ends.
Outcome BindToLogin(std::string& report, Problem& error);
Outcome UnbindFromLogin(std::string& report, Problem& error);

// Sets aside a store bound to a login keyring that no longer holds its
// wrapping key: the store's directory is renamed beside it under a dated name
// (never deleted: a keyring restored from a backup opens its keys again), and
// the next protection makes a new store. Refuses, changing nothing, for a
// store that still opens or whose keyring cannot tell.
Outcome StartOver(std::string& report, Problem& error);

// Makes ready the key that the next protection uses (on first use, making
// the store), so that a store that cannot protect is told before anything is
// asked of the user. False with `error` saying why.
bool PrepareProtection(Problem& error);

// Whether the output file `path` is, or would be made, in the key store's
// directory or anywhere below the program's directory above it, whose files
// only the store makes (a key replaced would lose every string made with
// it; the stores set aside are kept as they are); then `folder` is that
// directory. Links on the way are followed. Never on Windows.
bool InStoreFolder(const std::string& path, std::string& folder);

} // namespace storeadmin

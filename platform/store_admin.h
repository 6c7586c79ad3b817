// The key store behind data protection, for the store command: what it holds
// and where, and changing its kind (bound to the login keyring or not).
// Windows keeps its keys itself; there these say so.
#pragma once

#include <string>

namespace storeadmin {

enum class Outcome {
    kDone,         // `report` says what is there or what was done
    kUnusable,     // `report` says what is there, and some of it cannot be used
    kFailed,       // `error` says what failed; nothing was changed
    kNotAvailable, // this system has no key store of ours (`error` says why)
};

// The store's kind, its keys (id, creation time, which one is preferred) and
// where each lives.
Outcome Describe(std::string& report, std::string& error);

// Converts the store to one bound to the login keyring, or back to one
// protected by file permissions only. Either the store is converted or it is
// left as it was, whenever the process ends.
Outcome BindToLogin(std::string& report, std::string& error);
Outcome UnbindFromLogin(std::string& report, std::string& error);

} // namespace storeadmin

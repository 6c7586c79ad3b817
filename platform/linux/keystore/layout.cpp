#include "platform/linux/keystore/layout.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace storelayout {
namespace {

// `path` without the slashes at its end ("/" stays "/"), so that the paths
// made below it, and the messages that show them, have no "//".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return WithoutTrailingSlashes(home);
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return WithoutTrailingSlashes(found->pw_dir);
    }
    return {};
}

} // namespace

std::string DataHome() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return WithoutTrailingSlashes(xdg);
    }
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : (home == "/" ? "" : home) + "/.local/share";
}

} // namespace storelayout

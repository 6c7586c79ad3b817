#include "platform/linux/keystore/layout.h"

#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace storelayout {
namespace {

// Below HOME when XDG_DATA_HOME does not say.
constexpr const char* kHomeDataHome = "/.local/share";

// The length of `path` without the slashes at its end ("/" keeps its one), so
// that the paths made below it, and the messages that show them, have no "//".
std::size_t TrimmedLength(const char* path) {
    std::size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/') {
        --length;
    }
    return length;
}

// How much of a home `path` of `length` goes before kHomeDataHome: none of
// the root.
std::size_t HomePrefix(const char* path, std::size_t length) {
    return length == 1 && path[0] == '/' ? 0 : length;
}

// XDG_DATA_HOME when it is set and absolute; a relative one is invalid and
// ignored, as the XDG rules say.
const char* XdgDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return xdg != nullptr && xdg[0] == '/' ? xdg : nullptr;
}

// HOME when it is absolute, else the user's entry in the password database.
std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home, TrimmedLength(home));
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir, TrimmedLength(found->pw_dir));
    }
    return {};
}

} // namespace

std::string DataHome() {
    if (const char* xdg = XdgDataHome()) {
        return std::string(xdg, TrimmedLength(xdg));
    }
    const std::string home = HomeDirectory();
    return home.empty() ? std::string()
                        : home.substr(0, HomePrefix(home.c_str(), home.size())) + kHomeDataHome;
}

bool IsDataHome(const std::string& known) {
    if (const char* xdg = XdgDataHome()) {
        const std::size_t length = TrimmedLength(xdg);
        return known.size() == length && known.compare(0, length, xdg, length) == 0;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        const std::size_t prefix = HomePrefix(home, TrimmedLength(home));
        return known.size() == prefix + std::strlen(kHomeDataHome) &&
               known.compare(0, prefix, home, prefix) == 0 &&
               known.compare(prefix, std::string::npos, kHomeDataHome) == 0;
    }
    // From the password database, which is rarely the way.
    return DataHome() == known;
}

} // namespace storelayout

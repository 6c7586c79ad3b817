#include "platform/linux/keystore/layout.h"

#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace storelayout {
namespace {

// Below HOME when XDG_DATA_HOME does not say.
constexpr const char* kHomeDataHome = "/.local/share";

// XDG_DATA_HOME when it is set and absolute; a relative one is invalid and
// ignored, as the XDG rules say.
const char* XdgDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return xdg != nullptr && xdg[0] == '/' ? xdg : nullptr;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

} // namespace

std::string DataHome() {
    if (const char* xdg = XdgDataHome()) {
        return xdg;
    }
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + kHomeDataHome;
}

bool IsDataHome(const std::string& known) {
    if (const char* xdg = XdgDataHome()) {
        return known == xdg;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        const std::size_t length = std::strlen(home);
        return known.size() == length + std::strlen(kHomeDataHome) &&
               known.compare(0, length, home) == 0 &&
               known.compare(length, std::string::npos, kHomeDataHome) == 0;
    }
    // From the password database, which is rarely the way.
    return DataHome() == known;
}

} // namespace storelayout

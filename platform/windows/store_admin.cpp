#include "platform/store_admin.h"

#include "platform/messages.h"

namespace storeadmin {
namespace {

Outcome ManagedByWindows(Problem& error) {
    error = Problem::Words(
        Localized("keys are managed by Windows (DPAPI, tied to your Windows logon); there is "
                  "no key store of this program to show or convert"));
    return Outcome::kNotAvailable;
}

} // namespace

Outcome Describe(std::string&, Problem& error) {
    return ManagedByWindows(error);
}

Outcome BindToLogin(std::string&, Problem& error) {
    return ManagedByWindows(error);
}

Outcome UnbindFromLogin(std::string&, Problem& error) {
    return ManagedByWindows(error);
}

Outcome StartOver(std::string&, Problem& error) {
    return ManagedByWindows(error);
}

bool PrepareProtection(Problem&) {
    return true; // Windows keeps the keys and says what fails when it protects
}

bool InStoreFolder(const std::string&, std::string&) {
    return false; // Windows keeps the keys where no file of ours can reach
}

} // namespace storeadmin

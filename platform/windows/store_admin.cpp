#include "platform/store_admin.h"

#include "platform/messages.h"

namespace storeadmin {
namespace {

Outcome ManagedByWindows(std::string& error) {
    error = Localized("keys are managed by Windows (DPAPI, tied to your Windows logon); there is "
                      "no key store of this program to show or convert");
    return Outcome::kNotAvailable;
}

} // namespace

Outcome Describe(std::string&, std::string& error) {
    return ManagedByWindows(error);
}

Outcome BindToLogin(std::string&, std::string& error) {
    return ManagedByWindows(error);
}

Outcome UnbindFromLogin(std::string&, std::string& error) {
    return ManagedByWindows(error);
}

Outcome StartOver(std::string&, std::string& error) {
    return ManagedByWindows(error);
}

bool PrepareProtection(std::string&) {
    return true; // Windows keeps the keys and says what fails when it protects
}

} // namespace storeadmin

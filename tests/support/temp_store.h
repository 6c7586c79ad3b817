// A private XDG_DATA_HOME for one test, so that no test touches a real key
// store. It hides the session bus too (no test binds a store to the login
// keyring of the person running it), unless VELMOR_TEST_KEYRING=1 says the
// bus is the test's own.
#pragma once

#include "tests/support/environment.h"

#include <string>

class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::string& path() const { return m_path; }
    std::string store() const { return m_path + "/velmor/protect"; }

private:
    std::string m_path;
    ScopedEnvironment m_environment;
};

// A private XDG_DATA_HOME for one test, so that no test touches a real key store.
#pragma once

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
    std::string m_saved;
    bool m_hadSaved = false;
};

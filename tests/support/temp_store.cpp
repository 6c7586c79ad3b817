#include "tests/support/temp_store.h"

#include "platform/linux/key_store.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDataHome::TempDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    m_path = pattern;
    if (const char* saved = std::getenv("XDG_DATA_HOME")) {
        m_saved = saved;
        m_hadSaved = true;
    }
    setenv("XDG_DATA_HOME", m_path.c_str(), 1);
    keystore::ForgetLoadedKeys();
}

TempDataHome::~TempDataHome() {
    keystore::ForgetLoadedKeys();
    if (m_hadSaved) {
        setenv("XDG_DATA_HOME", m_saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

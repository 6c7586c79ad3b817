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
    Replace(m_dataHome, m_path.c_str());
    const char* ownBus = std::getenv("VELMOR_TEST_KEYRING");
    m_hideBus = ownBus == nullptr || std::string(ownBus) != "1";
    if (m_hideBus) {
        Replace(m_bus, nullptr);
        Replace(m_runtime, m_path.c_str()); // holds no bus socket
    }
    keystore::ForgetLoadedKeys();
}

void TempDataHome::Replace(Saved& saved, const char* value) {
    if (const char* old = std::getenv(saved.name)) {
        saved.value = old;
        saved.had = true;
    }
    if (value != nullptr) {
        setenv(saved.name, value, 1);
    } else {
        unsetenv(saved.name);
    }
}

void TempDataHome::Restore(const Saved& saved) {
    if (saved.had) {
        setenv(saved.name, saved.value.c_str(), 1);
    } else {
        unsetenv(saved.name);
    }
}

TempDataHome::~TempDataHome() {
    keystore::ForgetLoadedKeys();
    Restore(m_dataHome);
    if (m_hideBus) {
        Restore(m_bus);
        Restore(m_runtime);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

/*
 * Gives the process a fresh temporary folder as its data home while the object lives, and drops
 * loaded keys at both ends so that none passes from one store to another.
 */
#include "tests/support/temp_store.h"

#include "platform/linux/keystore/key_store.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDataHome::TempDataHome() {
    // mkdtemp replaces the six X's in place, so the pattern must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    m_path = pattern;
    m_environment.Set("XDG_DATA_HOME", m_path);
    const char* ownBus = std::getenv("VELMOR_TEST_KEYRING");
    if (ownBus == nullptr || std::string(ownBus) != "1") {
        m_environment.Unset("DBUS_SESSION_BUS_ADDRESS");
        m_environment.Set("XDG_RUNTIME_DIR", m_path); // holds no bus socket
    }
    keystore::ForgetLoadedKeys();
}

TempDataHome::~TempDataHome() {
    keystore::ForgetLoadedKeys();
    m_environment.Restore();
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// A hook for tests: ends the process at a named step when
// VELMOR_TEST_STOP_AT names it, so that tests show that a process stopped
// anywhere leaves a whole store.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>

namespace keystore {

inline void TestStop(const std::string& step) {
    const char* stop = std::getenv("VELMOR_TEST_STOP_AT");
    if (stop != nullptr && step == stop) {
        raise(SIGKILL);
    }
}

} // namespace keystore

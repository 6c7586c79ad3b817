// Opening the home page: xdg-open gets the address as its only argument, the
// program does not wait for it, and no child is left behind.

#include "platform/shell.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/velmor-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_log = m_dir + "/opened";
    }
    void TearDown() override {
        m_environment.Restore();
        fs::remove_all(m_dir);
    }

    // An xdg-open that records its arguments, one a line, and then lingers
    // as a browser would.
    void InstallOpener() {
        const std::string opener = m_dir + "/xdg-open";
        // The log is written under another name and then moved, so once m_log exists it is
        // complete and Opened cannot read half of it.
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << m_log << ".tmp'\nmv '" << m_log << ".tmp' '" << m_log
                              << "'\nsleep 2\n";
        chmod(opener.c_str(), 0755);
        // The temporary directory comes first so that this xdg-open is the one found; the system
        // directories supply mv and sleep to the script.
        m_environment.Set("PATH", m_dir + ":/usr/bin:/bin");
    }

    // Polls for up to 100 x 20 ms, about 2 s; if the log never appears the result is an empty
    // string.
    std::string Opened() {
        for (int i = 0; i < 100 && !fs::exists(m_log); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(m_log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // ShellExecuteA returns a number dressed as a handle: above 32 is success, 32 or less an error
    // code.
    static std::intptr_t Code(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }

    ScopedEnvironment m_environment;
    std::string m_dir;
    std::string m_log;
};

TEST_F(ShellTest, OpenHandsTheAddressOverAsOneArgumentWithoutWaiting) {
    InstallOpener();
    const char* address = "https://velmor.example/a b;$(touch x)'\"";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_GT(Code(ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOW)), 32);
    // The opener sleeps 2 s, so a call that waited for it would exceed this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
        << "the call does not wait for the browser";
    EXPECT_EQ(Opened(), std::string(address) + "\n");
    EXPECT_FALSE(fs::exists(m_dir + "/x")) << "no shell saw the address";
    errno = 0;
    // A child still running would give 0 here and a finished one its pid; -1 with ECHILD means
    // there is none.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child of ours is left to reap";
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ShellTest, FailuresReturnAWindowsErrorCode) {
    m_environment.Set("PATH", m_dir); // no xdg-open here
    EXPECT_LE(
        Code(ShellExecuteA(nullptr, "open", "https://velmor.example/", nullptr, nullptr, SW_SHOW)),
        32);
    // With an opener available, the next failures come from the verb and the null address.
    InstallOpener();
    EXPECT_LE(
        Code(ShellExecuteA(nullptr, "print", "https://velmor.example/", nullptr, nullptr, SW_SHOW)),
        32);
    EXPECT_LE(Code(ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_FALSE(fs::exists(m_log)) << "nothing was started";
}

} // namespace

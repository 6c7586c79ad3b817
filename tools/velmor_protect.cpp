// velmor-protect: makes and checks protected strings from the command line,
// with the same encoder as the window.
//
//   velmor-protect protect              password from the terminal (no echo) or stdin
//   velmor-protect unprotect [--reveal] protected string on stdin
//
// Exit codes: 0 success, 1 the operation failed, 2 usage error.

#include "ansi.h"
#include "dpapi.h"
#include "password_encoder.h"
#include "process.h"
#include "protected_string.h"
#include "secure_bytes.h"

#include <wx/string.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define read _read
#define STDIN_FILENO 0
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kMaxPassword = 64 * 1024;
constexpr std::size_t kMaxProtected = 64 * 1024 * 1024;

const char kUsage[] = "usage: velmor-protect protect\n"
                      "       velmor-protect unprotect [--reveal]\n"
                      "\n"
                      "protect    reads a password (from the terminal without echo, or from\n"
                      "           standard input) and prints its protected string\n"
                      "unprotect  reads a protected string from standard input and says whether\n"
                      "           it opens for this user; --reveal prints the password itself\n";

int Usage(FILE* to, int code) {
    std::fputs(kUsage, to);
    return code;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "velmor-protect: %s\n", message.c_str());
    return 1;
}

// Turns the terminal's echo off while it lives, and back on after.
class NoEcho {
public:
    NoEcho() {
#ifdef _WIN32
        m_console = GetStdHandle(STD_INPUT_HANDLE);
        m_active = GetConsoleMode(m_console, &m_saved) != 0;
        if (m_active) {
            SetConsoleMode(m_console, m_saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
            SetConsoleCP(CP_UTF8);
        }
#else
        m_active = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
#endif
    }
    ~NoEcho() {
        if (m_active) {
#ifdef _WIN32
            SetConsoleMode(m_console, m_saved);
#else
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
#endif
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    bool m_active = false;
#ifdef _WIN32
    HANDLE m_console = nullptr;
    DWORD m_saved = 0;
#else
    termios m_saved{};
#endif
};

// Reads one line into `out` (without its line end). With a terminal on
// standard input, asks for it on the terminal and turns echo off meanwhile.
bool ReadPassword(SecureBytes& out, std::string& error) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    std::unique_ptr<NoEcho> quiet;
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        quiet = std::make_unique<NoEcho>();
    }
    std::size_t used = 0;
    bool tooLong = false;
    for (;;) {
        unsigned char c;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got <= 0 || c == '\n') {
            break;
        }
        if (used == out.capacity()) {
            tooLong = true;
            break;
        }
        out.data()[used++] = c;
    }
    if (terminal) {
        quiet.reset();
        std::fputc('\n', stderr);
    }
    if (used > 0 && out.data()[used - 1] == '\r') {
        --used;
    }
    out.resize(used);
    if (tooLong) {
        error = "the password is longer than " + std::to_string(kMaxPassword) + " bytes";
        return false;
    }
    if (used == 0) {
        error = "the password is empty; there is nothing to protect";
        return false;
    }
    return true;
}

int Protect() {
    SecureBytes bytes(kMaxPassword);
    std::string error;
    if (!ReadPassword(bytes, error)) {
        return Fail(error);
    }
    wxString password(reinterpret_cast<const char*>(bytes.data()), wxConvWhateverWorks,
                      bytes.size());
    wxString encrypted;
    EncryptPassword(password, encrypted);
    WipeString(password);
    if (encrypted.empty()) {
        const DWORD code = GetLastError();
        return Fail("cannot protect the password: " + ProtectionErrorText(code));
    }
    std::printf("%s\n", static_cast<const char*>(encrypted.utf8_str()));
    return 0;
}

int Unprotect(bool reveal) {
    std::string text;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        text.append(chunk, got);
        if (text.size() > kMaxProtected) {
            return Fail("the input is too large to be a protected string");
        }
    }
    std::vector<unsigned char> blob;
    std::string error;
    if (!ParseProtectedString(text, blob, error)) {
        return Fail(error == "there is no protected string"
                        ? "there is no protected string on standard input"
                        : error);
    }
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{0, nullptr};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                           &out) != TRUE) {
        const DWORD code = GetLastError();
        return Fail("the protected string does not open for this user: " +
                    ProtectionErrorText(code));
    }
    if (reveal) {
        // The password was protected with its terminating zero byte.
        std::size_t size = out.cbData;
        if (size > 0 && out.pbData[size - 1] == 0) {
            --size;
        }
        wxString password = FromAnsiCodePage(out.pbData, size);
        wxCharBuffer utf8 = password.utf8_str();
        std::fwrite(utf8.data(), 1, utf8.length(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        WipeMemory(utf8.data(), utf8.length());
        WipeString(password);
    } else {
        std::puts("the protected string opens for this user");
    }
    WipeMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    DisableCoreDumps();
    if (argc < 2) {
        return Usage(stderr, 2);
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        return Usage(stdout, 0);
    }
    if (command == "protect" && argc == 2) {
        return Protect();
    }
    if (command == "unprotect" &&
        (argc == 2 || (argc == 3 && std::strcmp(argv[2], "--reveal") == 0))) {
        return Unprotect(argc == 3);
    }
    return Usage(stderr, 2);
}

// ShellExecuteA's "open" for web addresses: the address goes to xdg-open as
// its single argument. xdg-open is started in a grandchild, so the program
// neither waits for the browser nor leaves a zombie behind.

#include "platform/shell.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Windows' result codes; anything above 32 means success.
constexpr std::intptr_t kOutOfMemory = 8;    // SE_ERR_OOM
constexpr std::intptr_t kFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
constexpr std::intptr_t kNoAssociation = 31; // SE_ERR_NOASSOC
constexpr std::intptr_t kSuccess = 42;

HINSTANCE Result(std::intptr_t code) {
    return reinterpret_cast<HINSTANCE>(code);
}

// The opener's full path, looked up in PATH before forking.
std::string FindOpener() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/xdg-open";
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

extern "C" HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                   LPCSTR, INT) {
    if (lpFile == nullptr || lpFile[0] == 0) {
        return Result(kFileNotFound);
    }
    const bool open = lpOperation == nullptr || std::strcmp(lpOperation, "open") == 0;
    if (!open || (lpParameters != nullptr && lpParameters[0] != 0)) {
        return Result(kNoAssociation);
    }
    const std::string opener = FindOpener();
    if (opener.empty()) {
        return Result(kNoAssociation);
    }
    // Everything the children need is prepared here: after fork only
    // async-signal-safe calls are made.
    char* const argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(lpFile), nullptr};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return Result(kOutOfMemory);
    }
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return Result(kOutOfMemory);
    }
    if (child == 0) {
        close(report[0]);
        pid_t grandchild = fork();
        if (grandchild == 0) {
            setsid();
            execve(argv[0], argv, environ);
            int err = errno;
            (void)!write(report[1], &err, sizeof err);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes when execve succeeds; an errno arrives when it fails.
    int err = 0;
    ssize_t got;
    while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Result(kOutOfMemory);
    }
    if (got == static_cast<ssize_t>(sizeof err)) {
        return Result(kNoAssociation);
    }
    return Result(kSuccess);
}

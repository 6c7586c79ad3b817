// The terminal the prompts talk to, through POSIX calls.

#include "platform/linux/prompt_terminal.h"

#include "platform/messages.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tty {

Terminal::~Terminal() {
    // Standard input and standard error may serve as the terminal too, but m_opened stays -1 then,
    // so they are never closed here.
    if (m_opened >= 0) {
        close(m_opened);
    }
}

bool Terminal::Open(Problem& error) {
    do {
        m_opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (m_opened < 0 && errno == EINTR);
    if (m_opened >= 0) {
        m_input = m_output = m_opened;
        return true;
    }
    // Saved first, because isatty and fcntl can overwrite errno before the message is built.
    const int code = errno;
    if (isatty(STDIN_FILENO) != 0) {
        const int flags = fcntl(STDIN_FILENO, F_GETFL);
        m_input = STDIN_FILENO;
        // The access mode is a field, not a single bit, hence the mask; standard input redirected
        // read-only, or a failed fcntl, sends prompts to standard error.
        m_output = flags != -1 && (flags & O_ACCMODE) == O_RDWR ? STDIN_FILENO : STDERR_FILENO;
        return true;
    }
    error = Problem::Call(
        // TRANSLATORS: %s is the system's reason why /dev/tty did not open.
        Localized("there is no terminal to ask at: no controlling terminal (/dev/tty: "
                  "%s), and standard input is neither a terminal, a pipe nor a file"),
        code);
    return false;
}

void WriteAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, text, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero also ends the loop, which could otherwise spin without progress.
        if (written <= 0) {
            return;
        }
        // After a short write of 4 bytes out of 10, the next pass sends the remaining 6.
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace tty

// The standard streams through POSIX calls: every read and write failure
// reported rather than taken for an empty input or a done output.

#include "platform/linux/standard_streams.h"

#include "platform/linux/codec.h"
#include "platform/messages.h"
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

bool TryAgain(int fd, int code, short events) {
    if (code == EINTR) {
        return true;
    }
    if (code != EAGAIN && code != EWOULDBLOCK) {
        return false;
    }
    pollfd ready{fd, events, 0};
    while (poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void PrepareStandardStreams() {
    codec::UseLocaleCharacterType();
    // A closed descriptor among the first three would go to the next file the
    // program opens, and output meant for the terminal would land in it. Each
    // gets /dev/null opened the other way round, so that using it still fails
    // as with a closed one ("Bad file descriptor").
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
            if (opened > STDERR_FILENO) {
                close(opened);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

bool InputIsAsked() {
    struct stat input {};
    return fstat(STDIN_FILENO, &input) != 0 || S_ISCHR(input.st_mode);
}

bool ReadStandardInput(unsigned char* buffer, std::size_t size, std::size_t& got, Problem& error) {
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, size);
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return true;
        }
        const int code = errno;
        if (!TryAgain(STDIN_FILENO, code, POLLIN)) {
            // TRANSLATORS: %s is the system's reason.
            error = Problem::Call(Localized("cannot read standard input: %s"), code);
            return false;
        }
    }
}

bool WriteStandardOutput(const void* data, std::size_t size, Problem& error) {
    const char* next = static_cast<const char*>(data);
    do {
        const ssize_t written = write(STDOUT_FILENO, next, size);
        if (written < 0) {
            const int code = errno;
            if (TryAgain(STDOUT_FILENO, code, POLLOUT)) {
                continue;
            }
            // TRANSLATORS: %s is the system's reason.
            error = Problem::Call(Localized("cannot write to standard output: %s"), code);
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    } while (size > 0);
    return true;
}

void WriteStandardError(const std::string& text) {
    const char* next = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, next, size);
        if (written < 0 && TryAgain(STDERR_FILENO, errno, POLLOUT)) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
}

bool FinishStandardOutput(Problem& error) {
    if (close(STDOUT_FILENO) != 0) {
        const int code = errno;
        error = Problem::Call(Localized("cannot write to standard output: %s"), code);
        return false;
    }
    return true;
}

// The standard streams through the C runtime and the console API. A file or
// pipe gets the program's bytes as they are (UTF-8 text); a console gets the
// characters they stand for, written with WriteConsoleW, so its code pages
// are never changed and every character shows whatever they are.

#include "platform/messages.h"
#include "platform/terminal.h"
#include "platform/windows/console.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

void PrepareStandardStreams() {
    // Bytes as they are: the line ends are the program's to read, and
    // messages are UTF-8 that the C runtime's text mode must not convert.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
}

bool InputIsAsked() {
    // A console, not any character device: NUL is read as an empty file.
    return IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

bool ReadStandardInput(unsigned char* buffer, std::size_t size, std::size_t& got, Problem& error) {
    const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    const int read = _read(0, buffer, count);
    if (read < 0) {
        const int code = errno;
        // TRANSLATORS: %s is the system's reason.
        error = Problem::Call(Localized("cannot read standard input: %s"), code);
        return false;
    }
    got = static_cast<std::size_t>(read);
    return true;
}

bool WriteStandardOutput(const void* data, std::size_t size, Problem& error) {
    const char* next = static_cast<const char*>(data);
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    if (size > 0 && IsConsole(console)) {
        DWORD code = 0;
        if (!WriteConsoleText(console, next, size, code)) {
            error = Problem::Other(Localized("cannot write to standard output: %s"),
                                   {SystemErrorText(code)});
            return false;
        }
        return true;
    }
    do {
        const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int written = _write(1, next, count);
        if (written < 0) {
            const int code = errno;
            // TRANSLATORS: %s is the system's reason.
            error = Problem::Call(Localized("cannot write to standard output: %s"), code);
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    } while (size > 0);
    return true;
}

bool FinishStandardOutput(Problem& error) {
    if (_close(1) != 0) {
        const int code = errno;
        error = Problem::Call(Localized("cannot write to standard output: %s"), code);
        return false;
    }
    return true;
}

void WriteStandardError(const std::string& text) {
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(console)) {
        DWORD ignored = 0;
        WriteConsoleText(console, text.data(), text.size(), ignored);
        return;
    }
    const char* next = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int written = _write(2, next, count);
        if (written <= 0) {
            return;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
}

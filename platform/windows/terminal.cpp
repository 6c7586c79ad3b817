// The standard streams and the console through the C runtime and the console
// API. Text is UTF-8: the console is switched to it for the read, and a file
// or pipe is read as UTF-8.

#include "platform/terminal.h"
#include "platform/line_reader.h"
#include "platform/messages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The console's settings while a password is read, for the handler of
// Ctrl+C and of the console's closing to put back.
HANDLE g_console = nullptr;
DWORD g_savedMode = 0;
UINT g_savedCodePage = 0;
volatile LONG g_changed = 0;

UINT g_savedOutputCodePage = 0;

BOOL WINAPI OnConsoleEvent(DWORD) {
    if (InterlockedCompareExchange(&g_changed, 0, 1) == 1) {
        SetConsoleMode(g_console, g_savedMode);
        SetConsoleCP(g_savedCodePage);
    }
    // The next handler, the system's own, ends the program.
    return FALSE;
}

} // namespace

void PrepareStandardStreams() {
    // Bytes as they are: the line ends are the program's to read.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    // Messages are UTF-8 too (translations carry any character): the C
    // library's text mode must not convert them again.
    _setmode(2, _O_BINARY);
    if (_isatty(1)) {
        g_savedOutputCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
    }
}

bool StandardInputIsTerminal() {
    return _isatty(0) != 0;
}

bool ReadStandardInput(unsigned char* buffer, std::size_t size, std::size_t& got,
                       std::string& error) {
    const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    const int read = _read(0, buffer, count);
    if (read < 0) {
        const int code = errno;
        // TRANSLATORS: %s is the system's reason.
        error = Fill(Localized("cannot read standard input: %s"), {ErrorText(code)});
        return false;
    }
    got = static_cast<std::size_t>(read);
    return true;
}

bool WriteStandardOutput(const void* data, std::size_t size, std::string& error) {
    const char* next = static_cast<const char*>(data);
    do {
        const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        const int written = _write(1, next, count);
        if (written < 0) {
            const int code = errno;
            // TRANSLATORS: %s is the system's reason.
            error = Fill(Localized("cannot write to standard output: %s"), {ErrorText(code)});
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    } while (size > 0);
    return true;
}

bool FinishStandardOutput(std::string& error) {
    if (g_savedOutputCodePage != 0) {
        SetConsoleOutputCP(g_savedOutputCodePage);
    }
    if (_close(1) != 0) {
        const int code = errno;
        error = Fill(Localized("cannot write to standard output: %s"), {ErrorText(code)});
        return false;
    }
    return true;
}

bool ReadHiddenLine(const char* prompt, SecureBytes& line, std::string& error) {
    HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool changed = GetConsoleMode(console, &mode) != 0;
    if (changed) {
        g_console = console;
        g_savedMode = mode;
        g_savedCodePage = GetConsoleCP();
        InterlockedExchange(&g_changed, 1);
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
        SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        SetConsoleCP(CP_UTF8);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);

    const auto readByte = [&error](unsigned char& c) {
        const int got = _read(0, &c, 1);
        if (got < 0) {
            const int code = errno;
            // TRANSLATORS: %s is the system's reason.
            error = Fill(Localized("cannot read the console: %s"), {ErrorText(code)});
            return LineReader::Byte::kFailed;
        }
        return got == 0 ? LineReader::Byte::kEnd : LineReader::Byte::kRead;
    };
    // The rest of a line too long is read and dropped.
    const LineReader::Result result = LineReader::ReadLine(readByte, line, true);

    if (changed && InterlockedCompareExchange(&g_changed, 0, 1) == 1) {
        SetConsoleMode(console, mode);
        SetConsoleCP(g_savedCodePage);
    }
    if (changed) {
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    }
    std::fputc('\n', stderr);

    if (result == LineReader::Result::kTooLong) {
        // TRANSLATORS: %s is the longest line taken, in bytes.
        error = Fill(LocalizedPlural("the line typed is longer than %s byte",
                                     "the line typed is longer than %s bytes", line.capacity()),
                     {std::to_string(line.capacity())});
    }
    return result == LineReader::Result::kRead;
}

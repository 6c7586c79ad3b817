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

// The offset of the first byte that does not start a valid UTF-8 sequence,
// or `size` when all are valid; `incomplete` says the text ends in the
// middle of one.
std::size_t FirstInvalidUtf8(const unsigned char* bytes, std::size_t size, bool& incomplete) {
    incomplete = false;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length;
        unsigned long min;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            min = 0x10000;
        } else {
            return i;
        }
        unsigned long code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k == size) {
                incomplete = true;
                return i;
            }
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
            code = code << 6 | (bytes[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return i;
        }
        i += length;
    }
    return size;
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

std::string TextCharacterSet() {
    return "UTF-8";
}

bool DecodeText(const unsigned char* bytes, std::size_t size, wxString& text, std::string& error) {
    bool incomplete = false;
    const std::size_t bad = FirstInvalidUtf8(bytes, size, incomplete);
    if (bad != size) {
        const std::string where = std::to_string(bad + 1);
        // TRANSLATORS: reasons that complete "the password is not valid
        // text: %s"; the byte's position counts from 1; the character set's
        // name comes last.
        error = incomplete ? Fill(Localized("it ends in the middle of a character (at byte %s) in "
                                            "the character set %s"),
                                  {where, "UTF-8"})
                           : Fill(Localized("byte %s does not start a valid character in the "
                                            "character set %s"),
                                  {where, "UTF-8"});
        return false;
    }
    if (size == 0) {
        text.clear();
        return true;
    }
    if (size > INT_MAX) {
        // TRANSLATORS: a reason that completes "the password is not valid
        // text: %s".
        error = Localized("it is too long to convert");
        return false;
    }
    // UTF-16 never takes more units than UTF-8 takes bytes.
    SecureBytes wide((size + 1) * sizeof(wchar_t));
    const int count = MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), static_cast<int>(size),
        reinterpret_cast<wchar_t*>(wide.data()), static_cast<int>(size + 1));
    if (count <= 0) {
        const DWORD code = GetLastError();
        // TRANSLATORS: a reason that completes "the password is not valid
        // text: %s"; %s is the system's error number.
        error = Fill(Localized("cannot convert it from UTF-8 (error %s)"), {std::to_string(code)});
        return false;
    }
    text.assign(reinterpret_cast<const wchar_t*>(wide.data()), static_cast<std::size_t>(count));
    return true;
}

bool EncodeText(const wxString& text, SecureBytes& bytes, std::string& error) {
    const wchar_t* wide = text.wc_str();
    const std::size_t length = text.length();
    // A surrogate without its partner has no form in UTF-8.
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned unit = static_cast<unsigned>(wide[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        const bool paired = high && i + 1 < length &&
                            static_cast<unsigned>(wide[i + 1]) >= 0xDC00 &&
                            static_cast<unsigned>(wide[i + 1]) <= 0xDFFF;
        if (low || (high && !paired)) {
            // TRANSLATORS: a reason that completes "the password cannot be
            // shown in this locale: %s"; the first %s is the character's
            // position, counted from 1, then the character set's name.
            error = Fill(Localized("character %s has no form in the character set %s"),
                         {std::to_string(i + 1), "UTF-8"});
            return false;
        }
        if (paired) {
            ++i;
        }
    }
    // No UTF-16 unit takes more than three bytes in UTF-8.
    SecureBytes out(3 * length);
    int written = 0;
    if (length > 0) {
        written = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length),
                                      reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(out.capacity()), nullptr, nullptr);
        if (written <= 0) {
            const DWORD code = GetLastError();
            // TRANSLATORS: a reason that completes "the password cannot be
            // shown in this locale: %s"; %s is the system's error number.
            error = Fill(Localized("cannot convert the text to UTF-8 (error %s)"),
                         {std::to_string(code)});
            return false;
        }
    }
    out.resize(static_cast<std::size_t>(written));
    bytes = std::move(out);
    return true;
}

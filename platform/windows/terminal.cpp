// The hidden prompt at the console: read with ReadConsoleW as the characters
// typed, with the echo off, and the console's input mode put back on every
// way out, a console event (Ctrl+C, Ctrl+Break, the console closing, the
// user logging off) included. The code pages are never changed.

#include "platform/terminal.h"

#include "platform/line_reader.h"
#include "platform/messages.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// The console's input mode from before the prompt, for the handler of
// console events to put back.
HANDLE g_console = nullptr;
DWORD g_savedMode = 0;
volatile LONG g_changed = 0;

void RestoreMode() {
    if (InterlockedCompareExchange(&g_changed, 0, 1) == 1) {
        SetConsoleMode(g_console, g_savedMode);
    }
}

BOOL WINAPI OnConsoleEvent(DWORD) {
    RestoreMode();
    // The next handler, the system's own, ends the program.
    return FALSE;
}

// The echo off for as long as it lives: line input and Ctrl+C as a console
// event stay on, whatever the mode was.
class HiddenConsole {
public:
    // False with the system's error code in `code` when the mode cannot be
    // changed (the handle is no console).
    bool Start(HANDLE console, DWORD& code) {
        DWORD mode = 0;
        if (GetConsoleMode(console, &mode) == 0) {
            code = GetLastError();
            return false;
        }
        g_console = console;
        g_savedMode = mode;
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
        m_active = true;
        InterlockedExchange(&g_changed, 1);
        const DWORD hidden = (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                             ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
        if (SetConsoleMode(console, hidden) == 0) {
            code = GetLastError();
            Stop();
            return false;
        }
        return true;
    }
    void Stop() {
        if (m_active) {
            RestoreMode();
            SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
            m_active = false;
        }
    }
    ~HiddenConsole() { Stop(); }

private:
    bool m_active = false;
};

// Gathers UTF-16 units into a line of UTF-8, whole characters at a time. Half
// of a surrogate pair is written as the three bytes of its own code, which no
// decoder of UTF-8 takes, so that the line is refused as text rather than
// changed into another password.
class Utf8Line {
public:
    explicit Utf8Line(LineReader& reader) : m_reader(reader) {}
    Utf8Line(const Utf8Line&) = delete;
    Utf8Line& operator=(const Utf8Line&) = delete;
    ~Utf8Line() { WipeMemory(&m_high, sizeof m_high); }

    void Add(wchar_t unit) {
        const unsigned long code = static_cast<unsigned long>(unit);
        if (m_high != 0) {
            const unsigned long high = m_high;
            m_high = 0;
            if (code >= 0xDC00 && code <= 0xDFFF) {
                Put(0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
                return;
            }
            Put(high);
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            m_high = code;
            return;
        }
        Put(code);
    }

    // A high surrogate left at the end of the line.
    void End() {
        if (m_high != 0) {
            Put(m_high);
            m_high = 0;
        }
    }

private:
    void Put(unsigned long code) {
        unsigned char bytes[4];
        std::size_t count = 0;
        if (code < 0x80) {
            bytes[count++] = static_cast<unsigned char>(code);
        } else if (code < 0x800) {
            bytes[count++] = static_cast<unsigned char>(0xC0 | code >> 6);
            bytes[count++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes[count++] = static_cast<unsigned char>(0xE0 | code >> 12);
            bytes[count++] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else {
            bytes[count++] = static_cast<unsigned char>(0xF0 | code >> 18);
            bytes[count++] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
            bytes[count++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        }
        for (std::size_t i = 0; i < count; ++i) {
            m_reader.Add(bytes[i]);
        }
        WipeMemory(bytes, sizeof bytes);
    }

    LineReader& m_reader;
    unsigned long m_high = 0;
};

// UTF-16 units read from the console at a time.
constexpr DWORD kChunk = 256;

} // namespace

bool ReadHiddenLine(const char* prompt, SecureBytes& line, Problem& error) {
    const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    HiddenConsole hidden;
    DWORD code = 0;
    if (!hidden.Start(console, code)) {
        // TRANSLATORS: %s is the system's reason.
        error = Problem::Other(Localized("cannot read the console: %s"), {SystemErrorText(code)});
        return false;
    }
    WriteStandardError(prompt);

    LineReader reader(line);
    Utf8Line utf8(reader);
    SecureBytes chunk(kChunk * sizeof(wchar_t));
    const wchar_t* units = reinterpret_cast<const wchar_t*>(chunk.data());
    // The line is what comes before the first CR or LF; the console's line
    // ends with "\r\n", and the rest of the line is read and dropped, so that
    // none of it reaches whatever reads the console next.
    bool cut = false;
    bool ended = false;
    bool ok = true;
    while (!ended) {
        DWORD got = 0;
        if (ReadConsoleW(console, chunk.data(), kChunk, &got, nullptr) == 0) {
            code = GetLastError();
            // TRANSLATORS: %s is the system's reason.
            error =
                Problem::Other(Localized("cannot read the console: %s"), {SystemErrorText(code)});
            ok = false;
            break;
        }
        if (got == 0) {
            // The input ended: an empty line, or a console gone mid-line.
            if (reader.Started() && !cut) {
                error = Problem::Words(Localized("the terminal closed before the end of the line"));
                ok = false;
            }
            break;
        }
        for (DWORD i = 0; i < got; ++i) {
            ended = ended || units[i] == L'\n';
            if (cut || units[i] == L'\r' || units[i] == L'\n') {
                cut = true;
                continue;
            }
            utf8.Add(units[i]);
        }
    }
    utf8.End();
    hidden.Stop();
    WriteStandardError("\n");

    const LineReader::Result result = reader.Finish(ok, false);
    if (result == LineReader::Result::kTooLong) {
        // TRANSLATORS: %s is the longest line taken, in bytes.
        error = Problem::Other(LocalizedPlural("the line typed is longer than %s byte",
                                               "the line typed is longer than %s bytes",
                                               line.capacity()),
                               {std::to_string(line.capacity())});
    }
    return result == LineReader::Result::kRead;
}

bool ReadTypedLine(const char* prompt, std::string& line, std::size_t limit, Problem& error) {
    const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    WriteStandardError(prompt);
    line.clear();
    std::wstring units;
    // The console's own echo and editing; the line ends with "\r\n", and
    // what follows its first CR or LF is read and dropped.
    bool ended = false;
    while (!ended) {
        wchar_t chunk[kChunk];
        DWORD got = 0;
        if (ReadConsoleW(console, chunk, kChunk, &got, nullptr) == 0) {
            // TRANSLATORS: %s is the system's reason.
            error = Problem::Other(Localized("cannot read the console: %s"),
                                   {SystemErrorText(GetLastError())});
            return false;
        }
        if (got == 0) {
            break;
        }
        for (DWORD i = 0; i < got && !ended; ++i) {
            ended = chunk[i] == L'\r' || chunk[i] == L'\n';
            if (!ended) {
                units += chunk[i];
            }
        }
        if (units.size() > limit) {
            break;
        }
    }
    // The rest of a long line is read and dropped.
    for (DWORD got = 0; !ended && units.size() > limit;) {
        wchar_t chunk[kChunk];
        if (ReadConsoleW(console, chunk, kChunk, &got, nullptr) == 0 || got == 0) {
            break;
        }
        ended = std::wmemchr(chunk, L'\n', got) != nullptr;
    }
    if (!units.empty()) {
        const int size = WideCharToMultiByte(
            CP_UTF8, 0, units.data(), static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);
        line.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), &line[0],
                                size, nullptr, nullptr);
        }
    }
    if (line.size() > limit) {
        line.clear();
        // TRANSLATORS: %s is the longest line taken, in bytes.
        error = Problem::Other(LocalizedPlural("the line typed is longer than %s byte",
                                               "the line typed is longer than %s bytes", limit),
                               {std::to_string(limit)});
        return false;
    }
    return true;
}

#include "platform/windows/console.h"

#include "platform/secure_bytes.h"

namespace {

// UTF-8 bytes converted at a time, cut where a character starts.
constexpr std::size_t kPiece = 16 * 1024;

} // namespace

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, &mode) != 0;
}

bool WriteConsoleText(HANDLE console, const char* text, std::size_t size, DWORD& code) {
    // UTF-16 never takes more units than UTF-8 takes bytes.
    SecureBytes wide((kPiece + 1) * sizeof(wchar_t));
    wchar_t* units = reinterpret_cast<wchar_t*>(wide.data());
    while (size > 0) {
        std::size_t piece = size < kPiece ? size : kPiece;
        // Back to the start of a character (at most three continuation bytes).
        for (std::size_t back = 0;
             piece < size && back < 3 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80;
             ++back) {
            --piece;
        }
        const int count = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), units,
                                              static_cast<int>(kPiece + 1));
        if (count <= 0) {
            code = GetLastError();
            return false;
        }
        DWORD done = 0;
        while (done < static_cast<DWORD>(count)) {
            DWORD written = 0;
            if (WriteConsoleW(console, units + done, static_cast<DWORD>(count) - done, &written,
                              nullptr) == 0) {
                code = GetLastError();
                return false;
            }
            if (written == 0) {
                code = ERROR_WRITE_FAULT;
                return false;
            }
            done += written;
        }
        text += piece;
        size -= piece;
    }
    return true;
}

// The system's own ANSI conversion.

#include "platform/ansi.h"

#include <windows.h>

unsigned AnsiCodePage() {
    return GetACP();
}

SecureBytes ToAnsiCodePage(const wxString& text) {
    const wchar_t* wide = text.wc_str();
    const int length = static_cast<int>(text.length());
    // Empty text is answered here because WideCharToMultiByte treats a length of zero as an error.
    if (length == 0) {
        SecureBytes empty(0);
        empty.resize(0);
        return empty;
    }
    // The first call has no buffer and only measures. The length is passed explicitly, so no
    // terminator is counted: "abc" gives 3, not 4.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    SecureBytes out(static_cast<std::size_t>(size > 0 ? size : 0));
    const int written = WideCharToMultiByte(
        CP_ACP, 0, wide, length, reinterpret_cast<char*>(out.data()), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return out;
}

wxString FromAnsiCodePage(const unsigned char* bytes, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    // Zero means failure or empty input; both come back as empty text.
    const int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), nullptr, 0);
    if (count <= 0) {
        return wxString();
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), &wide[0], count);
    wxString result(wide.data(), wide.size());
    // Wiped by hand, since a std::wstring frees its memory without clearing it.
    SecureZeroMemory(&wide[0], wide.size() * sizeof(wchar_t));
    return result;
}

/*
 * Each conversion calls the system twice, first to measure and then to fill a string of that size;
 * empty input returns early, because the system calls fail on a zero length.
 */
#include "platform/windows/wide_text.h"

#include <climits>

#include <windows.h>

std::wstring WideFromUtf8(const char* text, std::size_t size, bool* exact) {
    if (exact != nullptr) {
        *exact = true;
    }
    if (size == 0) {
        return std::wstring();
    }
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    // This strict pass only judges: the lenient one below still converts, so "a", the byte 0xFF
    // and "b" give three units with `exact` false.
    if (exact != nullptr &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0) <= 0) {
        *exact = false;
    }
    const int count = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (count <= 0) {
        if (exact != nullptr) {
            *exact = false;
        }
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, length, &wide[0], count);
    return wide;
}

std::wstring WideFromUtf8(const std::string& text, bool* exact) {
    return WideFromUtf8(text.data(), text.size(), exact);
}

bool Utf8FromWide(const wchar_t* text, std::size_t size, std::string& utf8) {
    utf8.clear();
    if (size == 0) {
        return true;
    }
    // A unit gives at most three bytes (a surrogate pair gives four for two), so this bound keeps
    // the byte count within an int.
    if (size > INT_MAX / 3) {
        return false;
    }
    const int length = static_cast<int>(size);
    const int count = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                          nullptr, nullptr);
    if (count <= 0) {
        return false;
    }
    utf8.resize(static_cast<std::size_t>(count));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, &utf8[0], count, nullptr,
                        nullptr);
    return true;
}

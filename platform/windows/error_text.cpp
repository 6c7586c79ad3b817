// Windows' texts for its error codes and the C runtime's error numbers, in
// the user's language and in UTF-8 like the program's other messages.

#include "platform/messages.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <windows.h>

std::string ErrorText(int code) {
    // The C runtime's texts are English only; the system's own, for the
    // error the runtime made the number from, are in the user's language.
    const struct {
        int error;
        unsigned long system;
    } kSystemErrors[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND},      {EACCES, ERROR_ACCESS_DENIED},
        {EBADF, ERROR_INVALID_HANDLE},       {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EEXIST, ERROR_FILE_EXISTS},         {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOSPC, ERROR_DISK_FULL},           {EPIPE, ERROR_BROKEN_PIPE},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES}, {EROFS, ERROR_WRITE_PROTECT},
    };
    for (const auto& known : kSystemErrors) {
        if (known.error == code) {
            return SystemErrorText(known.system);
        }
    }
    return std::strerror(code);
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length != 0 && text != nullptr) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
        if (size > 0) {
            result.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &result[0], size,
                                nullptr, nullptr);
        }
    }
    LocalFree(text);
    if (result.empty()) {
        // TRANSLATORS: %s is the system's error number, given where the
        // system has no text for it.
        result = Fill(Localized("error %s"), {std::to_string(code)});
    }
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

// Explanations of the system's protection errors.

#include "platform/data_protection.h"

#include "platform/messages.h"

#include <string>

std::string ProtectionErrorText(DWORD code) {
    // The system's text in the user's language, as UTF-8 like the program's
    // other messages.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
        if (size > 0) {
            message.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &message[0], size,
                                nullptr, nullptr);
        }
    }
    LocalFree(text);
    if (message.empty()) {
        // TRANSLATORS: %s is the system's error number, given where the
        // system has no text for it.
        message = Fill(Localized("error %s"), {std::to_string(code)});
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

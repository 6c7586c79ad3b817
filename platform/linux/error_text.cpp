// The C library's texts for error numbers, in the messages' language where
// its catalog has them.

#include "platform/messages.h"

#include <cstring>
#include <string>

std::string ErrorText(int code) {
    // The English text, whatever the locale.
    const char* described = strerrordesc_np(code);
    if (described == nullptr) {
        // TRANSLATORS: %s is an error number the system has no text for.
        return Fill(Localized("unknown error %s"), {std::to_string(code)});
    }
    return SystemText(described);
}

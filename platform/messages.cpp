#include "platform/messages.h"

#include "platform/secure_bytes.h"
#include "platform/terminal.h"

#include <wx/intl.h>
#include <wx/strconv.h>

#include <cstring>
#include <vector>

namespace {

// Converting a translation can fail, and the conversion's own message is
// made here too: while one is being made, another gets its English text
// rather than convert again.
thread_local bool t_converting = false;

bool g_utf8 = false;

class Converting {
public:
    Converting() { t_converting = true; }
    ~Converting() { t_converting = false; }
    Converting(const Converting&) = delete;
    Converting& operator=(const Converting&) = delete;
};

} // namespace

void MessagesInUtf8(bool utf8) {
    g_utf8 = utf8;
}

bool InLocale(const wxString& text, std::string& bytes) {
    if (g_utf8) {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        bytes.assign(utf8.data(), utf8.length());
        return true;
    }
    if (t_converting) {
        return false;
    }
    const Converting converting;
    SecureBytes encoded;
    std::string error;
    if (!EncodeText(text, encoded, error)) {
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    return true;
}

std::string Localized(const char* english) {
    std::string bytes;
    const wxString& translated = wxGetTranslation(english);
    return translated != english && InLocale(translated, bytes) ? bytes : english;
}

std::string LocalizedPlural(const char* one, const char* many, unsigned long n) {
    std::string bytes;
    const wxString& translated = wxGetTranslation(one, many, static_cast<unsigned>(n));
    if (InLocale(translated, bytes)) {
        return bytes;
    }
    return n == 1 ? one : many;
}

std::string Fill(const std::string& format, std::initializer_list<std::string> values) {
    const std::vector<std::string> given(values);
    const std::size_t size = format.size();
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (format[i] == '%' && i + 1 < size) {
            if (format[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && next < given.size()) {
                text += given[next++];
                ++i;
                continue;
            }
            // "%<n>$s": the value at that position, for a language that
            // orders them differently.
            std::size_t end = i + 1;
            std::size_t number = 0;
            while (end < size && format[end] >= '0' && format[end] <= '9' &&
                   number <= given.size()) {
                number = number * 10 + static_cast<std::size_t>(format[end] - '0');
                ++end;
            }
            if (number >= 1 && number <= given.size() && end + 1 < size && format[end] == '$' &&
                format[end + 1] == 's') {
                text += given[number - 1];
                i = end + 1;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

std::string ErrorText(int code) {
    // The system writes it in the locale's character set.
    const std::string text = std::strerror(code);
    wxString decoded;
    std::string bytes;
    std::string error;
    if (g_utf8 && DecodeText(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                             decoded, error)) {
        const wxScopedCharBuffer utf8 = decoded.utf8_str();
        return std::string(utf8.data(), utf8.length());
    }
    return text;
}

wxString MessageText(const std::string& message) {
    // UTF-8 first, then the locale's character set, then Latin-1.
    return wxString(message.c_str(), wxConvWhateverWorks);
}

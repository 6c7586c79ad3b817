/*
 * Looks messages up in the wxWidgets catalogs and encodes them for the locale, falling back to
 * English. Fill runs after that, so its values go through neither step.
 */
#include "tools/localized.h"

#include "platform/secure_bytes.h"
#include "platform/terminal.h"

#include <wx/intl.h>

bool InLocale(const wxString& text, std::string& bytes) {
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
    // wxGetTranslation returns the text it was given when there is no translation, and then
    // nothing needs encoding.
    return translated != english && InLocale(translated, bytes) ? bytes : english;
}

std::string LocalizedPlural(const char* one, const char* many, unsigned long n) {
    std::string bytes;
    const wxString& translated = wxGetTranslation(one, many, static_cast<unsigned>(n));
    if (InLocale(translated, bytes)) {
        return bytes;
    }
    // The fallback follows the English rule: 1 takes `one`, while 0 and 2 take `many`.
    return n == 1 ? one : many;
}

std::string Fill(const std::string& format, std::initializer_list<std::string> values) {
    std::string text;
    auto value = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%s" beyond the last value stays as it is, and one inside a value is not expanded,
        // because only `format` is scanned.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' &&
            value != values.end()) {
            text += *value++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

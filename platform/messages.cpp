#include "platform/messages.h"

#include "platform/compiled_catalog.h"
#include "platform/secure_bytes.h"
#include "platform/text_codec.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/translation.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

bool g_utf8 = false;

// The typographic marks a translation may use, and what stands in for each
// where the character set has no such mark (ISO-8859-15 has no „“, KOI8-R
// no «»): the sentence is still better read in its language.
const struct {
    wchar_t mark;
    const wchar_t* plain;
} kPlainMarks[] = {
    {L'\u201e', L"\""}, {L'\u201c', L"\""}, {L'\u201d', L"\""},  {L'\u00ab', L"\""},
    {L'\u00bb', L"\""}, {L'\u201a', L"'"},  {L'\u2018', L"'"},   {L'\u2019', L"'"},
    {L'\u2013', L"-"},  {L'\u2014', L"-"},  {L'\u2026', L"..."}, {L'\u00a0', L" "},
};

wxString WithPlainMarks(const wxString& text) {
    wxString plain;
    for (wxString::const_iterator c = text.begin(); c != text.end(); ++c) {
        const auto mark = std::find_if(std::begin(kPlainMarks), std::end(kPlainMarks),
                                       [&c](const auto& m) { return m.mark == wchar_t(*c); });
        if (mark != std::end(kPlainMarks)) {
            plain += mark->plain;
        } else {
            plain += *c;
        }
    }
    return plain;
}

// A translation in the messages' character set, with plain marks where the
// set lacks the typographic ones; false when the set cannot write it even so.
bool Translation(const wxString& translated, std::string& bytes) {
    return InLocale(translated, bytes) || InLocale(WithPlainMarks(translated), bytes);
}

bool IsUtf8(const std::string& text) {
    return !text.empty() && !wxString::FromUTF8(text.data(), text.size()).empty();
}

// A value for a message written in UTF-8: a file name in another character
// set is read in the locale's, else byte for byte as Latin-1, so that the
// message around it stays UTF-8 and readable.
std::string AsUtf8(const std::string& value) {
    if (value.empty() || IsUtf8(value)) {
        return value;
    }
    wxString text;
    CodecFailure failure;
    if (!DecodeLocaleText(reinterpret_cast<const unsigned char*>(value.data()), value.size(), text,
                          failure)) {
        text = wxString(value.data(), wxConvISO8859_1, value.size());
    }
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// The C library's translations of its error texts (the catalog domain
// "libc"), apart from the program's own so that neither ever answers for the
// other, read when first needed. They are read here rather than through the C
// library's own gettext, which would choose its language by the locale and
// LANGUAGE alone and need the locale installed.
std::unique_ptr<wxTranslations> g_system;
bool g_systemRead = false;
bool g_systemFound = false;

} // namespace

std::string SystemText(const std::string& english) {
    if (!g_system) {
        return english;
    }
    if (!g_systemRead) {
        g_systemRead = true;
        wxLogNull quiet;
        g_systemFound = g_system->AddCatalog(wxT("libc"), wxLANGUAGE_ENGLISH_US);
    }
    const wxString* translated =
        g_systemFound ? g_system->GetTranslatedString(english, wxT("libc")) : nullptr;
    std::string bytes;
    return translated != nullptr && Translation(*translated, bytes) ? bytes : english;
}

void MessagesInUtf8(bool utf8) {
    g_utf8 = utf8;
}

void MessagesLanguage(const wxString& language, wxTranslationsLoader* systemCatalogs) {
    g_system.reset();
    g_systemRead = false;
    g_systemFound = false;
    if (language.empty() || systemCatalogs == nullptr) {
        delete systemCatalogs;
        return;
    }
    g_system.reset(new wxTranslations);
    g_system->SetLoader(systemCatalogs);
    g_system->SetLanguage(language);
}

bool InLocale(const wxString& text, std::string& bytes) {
    if (g_utf8) {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        bytes.assign(utf8.data(), utf8.length());
        return true;
    }
    SecureBytes encoded;
    CodecFailure failure;
    if (!EncodeLocaleText(text, encoded, failure)) {
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    return true;
}

const wxString& Translate(const char* english) {
    const CompiledCatalog* catalog = TextsCatalog();
    if (catalog == nullptr) {
        return wxGetTranslation(english);
    }
    const wxString* translated = catalog->Find(english);
    return translated != nullptr ? *translated : wxTranslations::GetUntranslatedString(english);
}

namespace {

// The count the toolkit is asked about for `n`. It evaluates a plural rule
// in int, where a count beyond one turns negative, or is cut to its low bits
// past an unsigned int, and takes another form than its own (a rule such as
// n % (n % 2147483647) divides the smallest int by -1 there, which stops the
// program). Such a count is given as one above every number the rules of
// languages compare with, with the same last six digits: the most that they
// look at (n % 1000000).
unsigned ToolkitCount(unsigned long n) {
    return n <= INT_MAX ? static_cast<unsigned>(n)
                        : 1000000000u + static_cast<unsigned>(n % 1000000);
}

} // namespace

const wxString& TranslatePlural(const char* one, const char* many, unsigned long n) {
    const unsigned count = ToolkitCount(n);
    const CompiledCatalog* catalog = TextsCatalog();
    if (catalog == nullptr) {
        return wxGetTranslation(one, many, count);
    }
    const wxString* translated = catalog->FindPlural(one, count);
    return translated != nullptr ? *translated
                                 : wxTranslations::GetUntranslatedString(count == 1 ? one : many);
}

std::string Localized(const char* english) {
    std::string bytes;
    const wxString& translated = Translate(english);
    return translated != english && Translation(translated, bytes) ? bytes : english;
}

std::string FromUtf8(const std::string& utf8) {
    if (g_utf8) {
        return AsUtf8(utf8);
    }
    const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    std::string bytes;
    if (text.empty() || InLocale(text, bytes)) {
        return text.empty() ? utf8 : bytes;
    }
    // Character by character: what the set cannot write becomes "?".
    const wxString plain = WithPlainMarks(text);
    bytes.clear();
    for (wxString::const_iterator c = plain.begin(); c != plain.end(); ++c) {
        std::string one;
        bytes += InLocale(wxString(*c), one) ? one : std::string("?");
    }
    return bytes;
}

std::string LocalizedPlural(const char* one, const char* many, unsigned long n) {
    std::string bytes;
    const wxString& translated = TranslatePlural(one, many, n);
    if (Translation(translated, bytes)) {
        return bytes;
    }
    return n == 1 ? one : many;
}

namespace {

unsigned long Code(char c) {
    return static_cast<unsigned char>(c);
}

unsigned long Code(const wxUniChar& c) {
    return c.GetValue();
}

// `format` with each "%s" (or "%" and another of `letters`) replaced by the
// next of `values`, "%<n>$s" by the n-th, and "%%" by "%". Nothing else is
// read as a directive: it stays in the text as it is.
template <class Text>
Text Substitute(const Text& format, const std::vector<Text>& values, const char* letters) {
    const auto placeholder = [letters](unsigned long c) {
        return c != 0 && c < 0x80 && std::strchr(letters, static_cast<int>(c)) != nullptr;
    };
    const std::size_t size = format.size();
    Text text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (Code(format[i]) == '%' && i + 1 < size) {
            if (Code(format[i + 1]) == '%') {
                text += format[i];
                ++i;
                continue;
            }
            if (placeholder(Code(format[i + 1])) && next < values.size()) {
                text += values[next++];
                ++i;
                continue;
            }
            // "%<n>$s": the value at that position, for a language that
            // orders them differently.
            std::size_t end = i + 1;
            std::size_t number = 0;
            while (end < size && Code(format[end]) >= '0' && Code(format[end]) <= '9' &&
                   number <= values.size()) {
                number = number * 10 + static_cast<std::size_t>(Code(format[end]) - '0');
                ++end;
            }
            if (number >= 1 && number <= values.size() && end + 1 < size &&
                Code(format[end]) == '$' && placeholder(Code(format[end + 1]))) {
                text += values[number - 1];
                i = end + 1;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

} // namespace

std::string Fill(const std::string& format, std::initializer_list<std::string> values) {
    return Fill(format, std::vector<std::string>(values));
}

std::string Fill(const std::string& format, std::vector<std::string> given) {
    if (g_utf8) {
        for (std::string& value : given) {
            value = AsUtf8(value);
        }
    }
    return Substitute(format, given, "s");
}

wxString FillText(const wxString& format, std::initializer_list<wxString> values) {
    return Substitute(format, std::vector<wxString>(values), "su");
}

wxString MessageText(const std::string& message) {
    // UTF-8 first, then the locale's character set, then Latin-1.
    return wxString(message.c_str(), wxConvWhateverWorks);
}

// The ANSI code page Windows would use for the user's locale, and conversions
// to and from it through the C library's iconv.

#include "ansi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <iconv.h>

namespace {

struct LanguageCodePage {
    const char* language;
    unsigned codePage;
};

// Languages whose Windows locales use a code page other than 1252.
constexpr LanguageCodePage kCodePages[] = {
    {"cs", 1250}, {"sk", 1250}, {"pl", 1250}, {"hu", 1250}, {"sl", 1250}, {"hr", 1250},
    {"ro", 1250}, {"sq", 1250}, {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
    {"bg", 1251}, {"mk", 1251}, {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251},
    {"sr", 1251}, {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"iw", 1255},
    {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"lt", 1257}, {"lv", 1257}, {"et", 1257},
    {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
};

unsigned CodePageForLocale(const std::string& locale) {
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language == "zh") {
        // Traditional script in Taiwan, Hong Kong and Macau; simplified elsewhere.
        const bool traditional = locale.compare(2, 3, "_TW") == 0 ||
                                 locale.compare(2, 3, "_HK") == 0 ||
                                 locale.compare(2, 3, "_MO") == 0;
        return traditional ? 950 : 936;
    }
    if (language == "sr" && locale.find("@latin") != std::string::npos) {
        return 1250;
    }
    for (const auto& entry : kCodePages) {
        if (language == entry.language) {
            return entry.codePage;
        }
    }
    return 1252;
}

// The locale that decides the character type, as the C library picks it.
std::string CharacterLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) {
            return value;
        }
    }
    return "C";
}

std::string IconvName(unsigned codePage) {
    return "CP" + std::to_string(codePage);
}

// One open conversion per direction, reused while the code page stays the same.
class Converter {
public:
    Converter(bool toAnsi) : m_toAnsi(toAnsi) {}
    ~Converter() { Close(); }

    iconv_t Get(unsigned codePage) {
        if (m_handle != reinterpret_cast<iconv_t>(-1) && m_codePage == codePage) {
            iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
            return m_handle;
        }
        Close();
        const std::string ansi = IconvName(codePage);
        m_handle =
            m_toAnsi ? iconv_open(ansi.c_str(), "WCHAR_T") : iconv_open("WCHAR_T", ansi.c_str());
        m_codePage = codePage;
        return m_handle;
    }

    std::mutex mutex;

private:
    void Close() {
        if (m_handle != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_handle);
            m_handle = reinterpret_cast<iconv_t>(-1);
        }
    }

    bool m_toAnsi;
    iconv_t m_handle = reinterpret_cast<iconv_t>(-1);
    unsigned m_codePage = 0;
};

Converter g_toAnsi(true);
Converter g_fromAnsi(false);

} // namespace

unsigned AnsiCodePage() {
    return CodePageForLocale(CharacterLocale());
}

SecureBytes ToAnsiCodePage(const wxString& text) {
    const std::size_t length = text.length();
    // No code page here takes more than two bytes for a character.
    SecureBytes out(2 * length);
    const wchar_t* wide = text.wc_str();
    std::size_t used = 0;
    std::size_t i = 0;
    for (; i < length && static_cast<std::uint32_t>(wide[i]) < 0x80; ++i) {
        out.data()[used++] = static_cast<unsigned char>(wide[i]);
    }
    if (i < length) {
        std::lock_guard<std::mutex> lock(g_toAnsi.mutex);
        iconv_t cd = g_toAnsi.Get(AnsiCodePage());
        for (; i < length; ++i) {
            wchar_t one = wide[i];
            char* in = reinterpret_cast<char*>(&one);
            std::size_t inLeft = sizeof one;
            char* to = reinterpret_cast<char*>(out.data() + used);
            std::size_t outLeft = out.capacity() - used;
            if (cd == reinterpret_cast<iconv_t>(-1) ||
                iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
                // Not representable: Windows writes its default character.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                out.data()[used++] = '?';
            } else {
                used = static_cast<std::size_t>(to - reinterpret_cast<char*>(out.data()));
            }
            WipeMemory(&one, sizeof one);
        }
    }
    out.resize(used);
    return out;
}

wxString FromAnsiCodePage(const unsigned char* bytes, std::size_t size) {
    std::lock_guard<std::mutex> lock(g_fromAnsi.mutex);
    iconv_t cd = g_fromAnsi.Get(AnsiCodePage());
    std::wstring wide(size + 1, L'\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = size;
    char* to = reinterpret_cast<char*>(&wide[0]);
    std::size_t outLeft = wide.size() * sizeof(wchar_t);
    while (inLeft > 0) {
        if (cd != reinterpret_cast<iconv_t>(-1) &&
            iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        // A byte with no character in the code page: show U+FFFD and go on.
        const wchar_t replacement = 0xFFFD;
        std::memcpy(to, &replacement, sizeof replacement);
        to += sizeof replacement;
        outLeft -= sizeof replacement;
        ++in;
        --inLeft;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        // Hebrew and Vietnamese hold back a character that a combining mark
        // may still change: flush it.
        iconv(cd, nullptr, nullptr, &to, &outLeft);
    }
    const std::size_t count =
        static_cast<std::size_t>(to - reinterpret_cast<char*>(&wide[0])) / sizeof(wchar_t);
    wxString result(wide.data(), count);
    WipeMemory(&wide[0], wide.size() * sizeof(wchar_t));
    return result;
}

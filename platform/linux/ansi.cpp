// The ANSI code page Windows would use for the user's locale, and conversions
// to and from it through the C library's iconv.

#include "platform/ansi.h"
#include "platform/linux/code_pages.h"
#include "platform/linux/codec.h"
#include "platform/messages.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include <iconv.h>

namespace {

using codepages::kLocaleAliases;
using codepages::kLocaleCodePages;

// A locale name, language[_TERRITORY][.codeset][@modifier], in its parts.
struct LocaleName {
    std::string_view language;
    std::string_view territory;
    std::string_view modifier;
};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a part of a locale name is the given name, whatever the case.
bool SameName(std::string_view part, const char* name) {
    std::size_t i = 0;
    for (; i < part.size(); ++i) {
        if (name[i] == 0 || Lower(part[i]) != Lower(name[i])) {
            return false;
        }
    }
    return name[i] == 0;
}

LocaleName ParseLocale(std::string_view locale) {
    LocaleName name;
    // A locale given by its directory is named by the directory's name.
    const std::size_t slash = locale.rfind('/');
    if (slash != std::string_view::npos) {
        locale = locale.substr(slash + 1);
    }
    const std::size_t at = locale.find('@');
    if (at != std::string_view::npos) {
        name.modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    locale = locale.substr(0, locale.find('.'));
    const std::size_t underscore = locale.find('_');
    name.language = locale.substr(0, underscore);
    if (underscore != std::string_view::npos) {
        name.territory = locale.substr(underscore + 1);
    }
    if (name.territory.empty()) {
        for (const auto& alias : kLocaleAliases) {
            if (SameName(name.language, alias.alias)) {
                name.language = alias.language;
                name.territory = alias.territory;
                break;
            }
        }
    }
    return name;
}

// The most specific entry for the locale: language, territory and modifier;
// language and modifier; language and territory; language alone.
unsigned CodePageForLocale(std::string_view locale) {
    const LocaleName name = ParseLocale(locale);
    unsigned codePage = 1252;
    int best = 0;
    if (name.language.empty()) {
        return codePage;
    }
    const char initial = Lower(name.language[0]);
    for (const auto& entry : kLocaleCodePages) {
        if (entry.language[0] != initial || !SameName(name.language, entry.language)) {
            continue;
        }
        const bool territory = entry.territory[0] != 0;
        const bool modifier = entry.modifier[0] != 0;
        if ((territory && !SameName(name.territory, entry.territory)) ||
            (modifier && !SameName(name.modifier, entry.modifier))) {
            continue;
        }
        const int rank = 1 + (modifier ? 2 : 0) + (territory ? 1 : 0);
        if (rank > best) {
            best = rank;
            codePage = entry.codePage;
        }
    }
    return codePage;
}

std::string IconvName(unsigned codePage) {
    return "CP" + std::to_string(codePage);
}

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// One open conversion per direction, reused while the code page stays the same.
class Converter {
public:
    explicit Converter(bool toAnsi) : m_toAnsi(toAnsi) {}

    // The conversion for the code page, in its initial state. Throws
    // std::runtime_error when the C library has no such conversion.
    iconv_t Get(unsigned codePage) {
        if (m_conversion.ok() && m_codePage == codePage) {
            m_conversion.Reset();
            return m_conversion.get();
        }
        const std::string ansi = IconvName(codePage);
        if (!(m_toAnsi ? m_conversion.Open(ansi.c_str(), "WCHAR_T")
                       : m_conversion.Open("WCHAR_T", ansi.c_str()))) {
            const int error = errno;
            const std::string format =
                m_toAnsi
                    // TRANSLATORS: %s is the code page's number, then the name
                    // the C library was asked for (as "CP1252") and the
                    // system's reason.
                    ? Localized("the C library cannot convert text to code page %s "
                                "(iconv_open %s: %s)")
                    // TRANSLATORS: as for the message before, converting the
                    // other way.
                    : Localized("the C library cannot convert from code page %s "
                                "(iconv_open %s: %s)");
            throw std::runtime_error(
                Fill(format, {std::to_string(codePage), ansi, ErrorText(error)}));
        }
        m_codePage = codePage;
        return m_conversion.get();
    }

    std::mutex mutex;

private:
    bool m_toAnsi;
    codec::Iconv m_conversion;
    unsigned m_codePage = 0;
};

Converter g_toAnsi(true);
Converter g_fromAnsi(false);

// Moves the bytes in use to a buffer with room for at least `more` further
// bytes; the old buffer is wiped as it is released.
void Grow(SecureBytes& out, std::size_t used, std::size_t more) {
    std::size_t capacity = out.capacity() * 2 + 16;
    if (capacity < used + more) {
        capacity = used + more;
    }
    SecureBytes bigger(capacity);
    std::memcpy(bigger.data(), out.data(), used);
    out = std::move(bigger);
}

// Appends one character's bytes, converted from the initial state so that
// they never depend on the characters around it; `cd` is in the initial state
// before and after. A character the code page cannot hold becomes '?', as
// Windows' default character; so does one that iconv turns into no bytes at
// all (it drops the Unicode tag characters), since Windows never drops a
// character.
void AppendCharacter(iconv_t cd, const wchar_t* character, SecureBytes& out, std::size_t& used) {
    for (;;) {
        // iconv only reads its input.
        char* in = const_cast<char*>(reinterpret_cast<const char*>(character));
        std::size_t inLeft = sizeof *character;
        char* const start = reinterpret_cast<char*>(out.data() + used);
        char* to = start;
        std::size_t outLeft = out.capacity() - used;
        std::size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
        if (result != static_cast<std::size_t>(-1)) {
            // Back to the initial shift state, for code pages that have one.
            result = iconv(cd, nullptr, nullptr, &to, &outLeft);
        }
        if (result != static_cast<std::size_t>(-1) && to != start) {
            used += static_cast<std::size_t>(to - start);
            return;
        }
        const int error = errno;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (result == static_cast<std::size_t>(-1) && error == E2BIG) {
            // Whatever was written past `used` stays in the buffer, which is
            // wiped when it is released.
            Grow(out, used, 16);
            continue;
        }
        if (used == out.capacity()) {
            Grow(out, used, 1);
        }
        out.data()[used++] = '?';
        return;
    }
}

} // namespace

unsigned AnsiCodePage() {
    return CodePageForLocale(codec::CharacterLocale());
}

SecureBytes ToAnsiCodePage(const wxString& text) {
    const std::size_t length = text.length();
    const wchar_t* wide = text.wc_str();
    // Room for the common case; AppendCharacter grows the buffer when a
    // character takes more.
    SecureBytes out(length + 16);
    std::size_t used = 0;
    std::unique_lock<std::mutex> lock(g_toAnsi.mutex, std::defer_lock);
    iconv_t cd = kNoConversion;
    for (std::size_t i = 0; i < length; ++i) {
        const auto code = static_cast<std::uint32_t>(wide[i]);
        if (code < 0x80) {
            // Every code page in the table keeps ASCII as it is.
            if (used == out.capacity()) {
                Grow(out, used, 1);
            }
            out.data()[used++] = static_cast<unsigned char>(code);
            continue;
        }
        if (cd == kNoConversion) {
            lock.lock();
            cd = g_toAnsi.Get(AnsiCodePage());
        }
        AppendCharacter(cd, wide + i, out, used);
    }
    out.resize(used);
    return out;
}

wxString FromAnsiCodePage(const unsigned char* bytes, std::size_t size) {
    std::lock_guard<std::mutex> lock(g_fromAnsi.mutex);
    iconv_t cd = g_fromAnsi.Get(AnsiCodePage());
    // No byte gives more than one character; one more for the flush.
    std::wstring wide(size + 1, L'\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = size;
    char* to = reinterpret_cast<char*>(&wide[0]);
    std::size_t outLeft = wide.size() * sizeof(wchar_t);
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG || outLeft < 2 * sizeof(wchar_t)) {
            WipeMemory(&wide[0], wide.size() * sizeof(wchar_t));
            throw std::runtime_error(Fill(
                // TRANSLATORS: %s is the code page's number.
                Localized("converting text from code page %s overran its buffer"),
                {std::to_string(AnsiCodePage())}));
        }
        // A byte with no character in the code page: first the character
        // Hebrew and Vietnamese hold back for a combining mark that may follow,
        // then U+FFFD for the byte, and go on.
        iconv(cd, nullptr, nullptr, &to, &outLeft);
        const wchar_t replacement = 0xFFFD;
        std::memcpy(to, &replacement, sizeof replacement);
        to += sizeof replacement;
        outLeft -= sizeof replacement;
        ++in;
        --inLeft;
    }
    // The character held back at the end.
    iconv(cd, nullptr, nullptr, &to, &outLeft);
    const std::size_t count =
        static_cast<std::size_t>(to - reinterpret_cast<char*>(&wide[0])) / sizeof(wchar_t);
    wxString result(wide.data(), count);
    WipeMemory(&wide[0], wide.size() * sizeof(wchar_t));
    return result;
}

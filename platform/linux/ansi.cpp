// The ANSI code page Windows would use for the user's locale, and conversions
// to and from it: to it through the tables of what Windows gives each UTF-16
// unit (code_page_table.h), from it through the C library's iconv.

#include "platform/ansi.h"
#include "platform/linux/ascii_blocks.h"
#include "platform/linux/code_page_table.h"
#include "platform/linux/code_pages.h"
#include "platform/linux/codec.h"
#include "platform/messages.h"

#include <algorithm>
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
using codepages::TableFor;
using codepages::UnitTable;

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

// The conversion from the code page to wide characters, reused while the code
// page stays the same.
class Converter {
public:
    // The conversion for the code page, in its initial state. Throws
    // std::runtime_error when the C library has no such conversion.
    iconv_t Get(unsigned codePage) {
        if (m_conversion.ok() && m_codePage == codePage) {
            m_conversion.Reset();
            return m_conversion.get();
        }
        const std::string ansi = IconvName(codePage);
        if (!m_conversion.Open("WCHAR_T", ansi.c_str())) {
            const int error = errno;
            throw std::runtime_error(Fill(
                // TRANSLATORS: %s is the code page's number, then the name
                // the C library was asked for (as "CP1252") and the system's
                // reason.
                Localized("the C library cannot convert from code page %s "
                          "(iconv_open %s: %s)"),
                {std::to_string(codePage), ansi, ErrorText(error)}));
        }
        m_codePage = codePage;
        return m_conversion.get();
    }

    std::mutex mutex;

private:
    codec::Iconv m_conversion;
    unsigned m_codePage = 0;
};

Converter g_fromAnsi;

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

// Appends one unit's bytes from the table.
inline void AppendUnit(const UnitTable& table, std::uint32_t unit, unsigned char* to,
                       std::size_t& used) {
    const std::uint16_t value = table.Get(unit);
    if (value > 0xFF) {
        to[used++] = static_cast<unsigned char>(value >> 8);
    }
    to[used++] = static_cast<unsigned char>(value & 0xFF);
}

} // namespace

unsigned AnsiCodePage() {
    return CodePageForLocale(codec::CharacterLocale());
}

SecureBytes ToAnsiCodePage(const wxString& text) {
    const std::size_t length = text.length();
    const wchar_t* wide = text.wc_str();
    // Room for the common case; the buffer grows when characters take more.
    SecureBytes out(length + 16);
    unsigned char* to = out.data();
    std::size_t room = out.capacity();
    std::size_t used = 0;
    const UnitTable* table = nullptr;
    for (std::size_t i = 0; i < length;) {
        const auto code = static_cast<std::uint32_t>(wide[i]);
        const std::size_t fits = std::min(length - i, room - used);
        if (code < 0x80 && fits >= asciiblocks::kBlock) {
            // Every code page in the table keeps ASCII as it is: where ASCII
            // starts, as many whole blocks of it as there are go in one go.
            const std::size_t copied = asciiblocks::CopyBlocks(wide + i, fits, to + used);
            if (copied != 0) {
                i += copied;
                used += copied;
                continue;
            }
        }
        ++i;
        // No character gives more than two units of two bytes each.
        if (room - used < 4) {
            Grow(out, used, 4);
            to = out.data();
            room = out.capacity();
        }
        if (code < 0x80) {
            to[used++] = static_cast<unsigned char>(code);
        } else {
            if (table == nullptr) {
                table = &TableFor(AnsiCodePage());
            }
            if (code < 0x10000) {
                AppendUnit(*table, code, to, used);
            } else if (code <= 0x10FFFF) {
                // Windows converts each half of the character's surrogate pair.
                AppendUnit(*table, 0xD800 + ((code - 0x10000) >> 10), to, used);
                AppendUnit(*table, 0xDC00 + ((code - 0x10000) & 0x3FF), to, used);
            } else {
                // No character at all, which UTF-16 cannot hold.
                to[used++] = '?';
            }
        }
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

// The C library's text conversions (iconv), and the locale that decides the
// character type: shared by the ANSI code page and the terminal's text.
#pragma once

#include <cstddef>
#include <string>

#include <iconv.h>

namespace codec {

// The locale that decides the character type, as the C library picks it: the
// first of LC_ALL, LC_CTYPE and LANG that is set, "C" when none is.
std::string CharacterLocale();

// Takes the character type from the user's locale (setlocale); false when the
// locale asked for is not available, and ASCII alone is taken.
bool UseLocaleCharacterType();

// Whether UseLocaleCharacterType() found the locale (true before it is called).
bool LocaleAvailable();

// An iconv conversion, closed when it goes; closed until opened.
class Iconv {
public:
    Iconv() = default;
    Iconv(const char* to, const char* from) { Open(to, from); }
    ~Iconv() { Close(); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Opens the conversion, closing the one before; false with errno set
    // when the C library has none.
    bool Open(const char* to, const char* from);
    // Converts all of the input, then writes what ends it in the initial
    // shift state; false with errno set, `in` at the first byte not taken.
    bool ConvertAll(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);
    // Back to the initial state, which forgets a character held back.
    void Reset();
    void Close();

    bool ok() const { return m_handle != kClosed; }
    iconv_t get() const { return m_handle; }

private:
    static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
    iconv_t m_handle = kClosed;
};

} // namespace codec

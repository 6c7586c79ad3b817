// Line editing in the locale's character set: a character is erased whole,
// as the C library reads the locale's multibyte characters, and a word is
// what the terminal's own word erase takes.

#include "platform/linux/line_editing.h"

#include "platform/secure_bytes.h"

#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <vector>

#include <termios.h>
#include <unistd.h>

namespace tty {
namespace {

bool IsSpecial(const termios& settings, int index, unsigned char c) {
    const cc_t value = settings.c_cc[index];
    return value != _POSIX_VDISABLE && c == value;
}

struct Character {
    std::size_t start;
    bool word; // a letter, digit or underscore
};

// Where each character of `bytes` starts in the locale's character set. A
// byte that starts no valid character counts as one; an unfinished one at the
// end as one character.
std::vector<Character> Characters(const unsigned char* bytes, std::size_t size) {
    std::vector<Character> characters;
    std::mbstate_t state{};
    std::size_t at = 0;
    wchar_t wide = 0;
    while (at < size) {
        const char* from = reinterpret_cast<const char*>(bytes + at);
        const std::size_t length = std::mbrtowc(&wide, from, size - at, &state);
        if (length == static_cast<std::size_t>(-2)) {
            characters.push_back({at, false});
            break;
        }
        if (length == static_cast<std::size_t>(-1) || (length == 0 && bytes[at] == 0)) {
            characters.push_back({at, false});
            state = std::mbstate_t{};
            ++at;
            continue;
        }
        if (length == 0 || length == static_cast<std::size_t>(-3)) {
            // The second character of a pair that one sequence gave: part of
            // the character before.
            state = std::mbstate_t{};
            continue;
        }
        characters.push_back({at, std::iswalnum(static_cast<wint_t>(wide)) != 0 || wide == L'_'});
        at += length;
    }
    WipeMemory(&wide, sizeof wide);
    WipeMemory(&state, sizeof state);
    return characters;
}

// The length of `bytes` without its last character.
std::size_t EraseCharacter(const unsigned char* bytes, std::size_t size) {
    const std::vector<Character> characters = Characters(bytes, size);
    return characters.empty() ? 0 : characters.back().start;
}

// The length of `bytes` without its last word and what follows it, as the
// terminal's own word erase counts them.
std::size_t EraseWord(const unsigned char* bytes, std::size_t size) {
    const std::vector<Character> characters = Characters(bytes, size);
    std::size_t end = characters.size();
    bool seenWord = false;
    while (end > 0) {
        const Character& last = characters[end - 1];
        if (last.word) {
            seenWord = true;
        } else if (seenWord) {
            break;
        }
        --end;
    }
    return end == characters.size() ? size : (end == 0 ? 0 : characters[end].start);
}

} // namespace

LineEditor::LineEditor(const termios& keys, LineReader& reader)
    : m_keys(keys), m_reader(reader), m_extended((keys.c_lflag & IEXTEN) != 0) {}

bool LineEditor::Take(unsigned char c) {
    if (m_literal) {
        m_literal = false;
    } else if (c == '\n' || c == '\r' || IsSpecial(m_keys, VEOL, c) ||
               (m_extended && IsSpecial(m_keys, VEOL2, c))) {
        return true;
    } else if (IsSpecial(m_keys, VEOF, c)) {
        // As in the terminal's own line editing, only an empty line ends.
        return !m_reader.Started();
    } else if (IsSpecial(m_keys, VERASE, c) || IsSpecial(m_keys, VKILL, c) ||
               (m_extended && IsSpecial(m_keys, VWERASE, c))) {
        m_reader.Keep(IsSpecial(m_keys, VERASE, c)
                          ? EraseCharacter(m_reader.data(), m_reader.size())
                      : IsSpecial(m_keys, VKILL, c) ? 0
                                                    : EraseWord(m_reader.data(), m_reader.size()));
        return false;
    } else if (m_extended && IsSpecial(m_keys, VLNEXT, c)) {
        m_literal = true;
        return false;
    }
    // Past the line's capacity the rest of it is read and dropped, so that
    // none of it reaches whatever reads the terminal next.
    m_reader.Add(c);
    return false;
}

} // namespace tty

#include "platform/catalog_format.h"

#include <wx/strconv.h>
#include <wx/string.h>

#include <climits>
#include <cstring>

namespace catalogformat {

std::uint64_t Word(const unsigned char* data, std::uint64_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
        value = (value << 8) | data[at + (bigEndian ? i : 3 - i)];
    }
    return value;
}

bool IsBigEndian(const unsigned char* data) {
    return Word(data, 0, false) != 0x950412de;
}

wxString Charset(const unsigned char* data) {
    const bool bigEndian = IsBigEndian(data);
    const std::uint64_t originals = Word(data, 12, bigEndian);
    if (data[Word(data, originals + 4, bigEndian)] != 0) {
        return wxString();
    }
    const std::uint64_t translations = Word(data, 16, bigEndian);
    const char* const header =
        reinterpret_cast<const char*>(data + Word(data, translations + 4, bigEndian));
    const char* const key = "Content-Type: text/plain; charset=";
    const char* charset = std::strstr(header, key);
    if (charset == nullptr) {
        return wxString();
    }
    charset += std::strlen(key);
    const char* end = std::strchr(charset, '\n');
    if (end == nullptr) {
        return wxString();
    }
    const wxString name(charset, static_cast<std::size_t>(end - charset));
    return name == wxT("CHARSET") ? wxString() : name;
}

} // namespace catalogformat

namespace {

using catalogformat::IsBigEndian;
using catalogformat::Word;

// The rules of real languages stay far below these bounds (Breton's, among
// the longest, is under 350 characters with 25 of the marks that nest).
constexpr std::size_t kMaxPluralRule = 1000;
constexpr std::size_t kMaxPluralNesting = 100;

} // namespace

bool IsWholeCatalog(const unsigned char* data, std::size_t size) {
    // The toolkit takes nothing shorter than the 28 bytes of the header and
    // one more.
    if (size <= 28) {
        return false;
    }
    const bool bigEndian = IsBigEndian(data);
    if (bigEndian && Word(data, 0, true) != 0x950412de) {
        return false;
    }
    const std::uint64_t count = Word(data, 8, bigEndian);
    // The first entry is the header, which the toolkit reads unchecked.
    if (count == 0 || count > size / 8) {
        return false;
    }
    // What the texts and their NULs add up to. Written one after another,
    // as every catalog writer lays them, they fit in the data; texts that
    // share their bytes (every entry the same long text) would have the
    // toolkit convert and keep that text once for each, and a search compare
    // them over their whole length, out of all proportion to the file.
    std::uint64_t texts = 0;
    for (const std::uint64_t table : {Word(data, 12, bigEndian), Word(data, 16, bigEndian)}) {
        if (table + count * 8 > size) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t textLength = Word(data, table + i * 8, bigEndian);
            const std::uint64_t offset = Word(data, table + i * 8 + 4, bigEndian);
            texts += textLength + 1;
            if (offset + textLength >= size || data[offset + textLength] != 0 || texts > size) {
                return false;
            }
        }
    }
    // The toolkit finds the end of a text by the character set's NUL: in one
    // whose NUL is two or four bytes (UTF-16, UTF-32) it would read past the
    // single NUL that ends each text, and past the end of the data.
    const wxString charset = catalogformat::Charset(data);
    return charset.empty() || wxCSConv(charset).GetMBNulLen() == 1;
}

bool HasModestPluralRule(const unsigned char* data) {
    const bool bigEndian = IsBigEndian(data);
    const std::uint64_t translations = Word(data, 16, bigEndian);
    const char* header =
        reinterpret_cast<const char*>(data + Word(data, translations + 4, bigEndian));
    const char* const key = "Plural-Forms:";
    for (const char* rule = std::strstr(header, key); rule != nullptr;
         rule = std::strstr(rule, key)) {
        rule += std::strlen(key);
        const char* end = std::strchr(rule, '\n');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - rule) : std::strlen(rule);
        if (length > kMaxPluralRule) {
            return false;
        }
        std::size_t nesting = 0;
        // The parser keeps a number in an int: a longer one overflows it, and
        // the rule could then divide the smallest int by -1, which stops the
        // program ("2147483648 % 4294967295").
        std::uint64_t number = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = rule[i];
            if (c >= '0' && c <= '9') {
                number = number * 10 + static_cast<std::uint64_t>(c - '0');
                if (number > static_cast<std::uint64_t>(INT_MAX)) {
                    return false;
                }
                continue;
            }
            number = 0;
            if (c == '(' || c == '?') {
                ++nesting;
            } else if ((c == '&' || c == '|') && i + 1 < length && rule[i + 1] == c) {
                ++nesting;
                ++i;
            }
        }
        if (nesting > kMaxPluralNesting) {
            return false;
        }
    }
    return true;
}

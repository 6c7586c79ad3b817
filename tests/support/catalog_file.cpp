/*
 * Reads compiled gettext catalogs into pairs of texts and builds catalogs from such pairs, all as
 * byte strings in memory. Reader and builder share one layout: a header of 32-bit words, a table
 * of lengths and offsets for each column, then the texts. Only the first and last functions touch
 * the disk.
 */
#include "tests/support/catalog_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

std::string BuildCatalog(const std::string& language) {
    // A catalog that cannot be opened gives an empty string, not an error.
    std::ifstream in(VELMOR_BUILD_LOCALE_DIR "/" + language +
                         "/LC_MESSAGES/velmor-password-encrypt.mo",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<CatalogEntry> CatalogEntries(const std::string& mo) {
    // The magic number's first byte tells the order.
    const bool bigEndian = static_cast<unsigned char>(mo[0]) == 0x95;
    auto word = [&mo, bigEndian](std::size_t at) {
        std::size_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = (value << 8) | static_cast<unsigned char>(mo[at + (bigEndian ? i : 3 - i)]);
        }
        return value;
    };
    std::vector<CatalogEntry> entries;
    for (std::size_t i = 0; i < word(8); ++i) {
        auto text = [&](std::size_t table) {
            // Each row is a length, then an offset; taking the text by length keeps the NULs
            // between plural forms.
            return mo.substr(word(table + 8 * i + 4), word(table + 8 * i));
        };
        entries.emplace_back(text(word(12)), text(word(16)));
    }
    return entries;
}

std::string CompiledCatalogFile(std::vector<CatalogEntry> entries, bool sorted, bool bigEndian) {
    if (sorted) {
        // Without a hash table, gettext finds a text by binary search, which needs the originals
        // in order.
        std::sort(entries.begin(), entries.end());
    }
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    std::string tables[2], texts;
    // Seven header words and two 8-byte rows an entry: with 3 entries the texts start at 28 + 48 =
    // 76.
    const std::uint32_t start = 28 + 16 * count;
    auto put = [bigEndian](std::string& to, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            to += static_cast<char>((value >> shift) & 0xff);
        }
    };
    for (int column = 0; column < 2; ++column) {
        for (const auto& entry : entries) {
            const std::string& text = column == 0 ? entry.first : entry.second;
            put(tables[column], static_cast<std::uint32_t>(text.size()));
            put(tables[column], start + static_cast<std::uint32_t>(texts.size()));
            texts += text;
            // The terminating NUL is not counted in the length stored above.
            texts += '\0';
        }
    }
    std::string mo;
    for (std::uint32_t value : {0x950412deu, 0u, count, 28u, 28 + 8 * count, 0u, start}) {
        put(mo, value);
    }
    return mo + tables[0] + tables[1] + texts;
}

std::string GermanCatalogFolder(const std::string& folder, const std::string& bytes) {
    const std::string dir = folder + "/locale";
    for (const std::string& made : {dir, dir + "/de", dir + "/de/LC_MESSAGES"}) {
        // An existing folder fails too, so a second call under the same `folder` returns empty.
        if (mkdir(made.c_str(), 0700) != 0) {
            return std::string();
        }
    }
    std::ofstream out(dir + "/de/LC_MESSAGES/velmor-password-encrypt.mo", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the bytes, so a failed write shows in the stream's state.
    out.close();
    return out ? dir : std::string();
}

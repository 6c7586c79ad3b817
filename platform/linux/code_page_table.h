// The code-page tables' reader: what Windows' conversion gives each UTF-16
// unit in a code page, read from the tables the program embeds (code_pages.h)
// the first time the code page is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codepages {

// What Windows' conversion gives each UTF-16 unit in one code page: one byte
// below 0x100, else a lead byte times 256 plus a trail byte. The units are
// kept in blocks of 256; blocks no unit of the code page maps from share the
// first block, which holds '?' alone.
class UnitTable {
public:
    unsigned codePage = 0;

    std::uint16_t Get(std::uint32_t unit) const {
        return m_values[static_cast<std::size_t>(m_block[unit >> 8]) * 256 + (unit & 255)];
    }

    // The code page's table from the program's data (see code_pages.h), or
    // false when the data has none or is not whole.
    bool Load(unsigned wanted);

private:
    std::uint16_t m_block[256] = {};
    std::vector<std::uint16_t> m_values;
};

// Each code page's table, made when the code page is first used and kept for
// the rest of the process. Throws std::runtime_error when the program's data
// has no table for it.
const UnitTable& TableFor(unsigned codePage);

} // namespace codepages

// What Windows makes of each character in one code page, read straight from
// the program's embedded tables by code of the tests' own, for tests and
// fuzzers to compare the program's conversion with.
#pragma once

#include "platform/linux/code_pages.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The tables are read in their file's layout (scripts/make-code-page-tables.py):
// the bytes of one character are those of its UTF-16 units.
class ReferenceConversion {
public:
    explicit ReferenceConversion(unsigned codePage) {
        const unsigned char* data = codepages::kTableData;
        const std::size_t size = codepages::kTableDataSize;
        std::size_t at = 4;
        auto read = [&]() {
            std::uint32_t value = 0;
            for (unsigned shift = 0; at < size; shift += 7) {
                const unsigned char byte = data[at++];
                value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
                if (byte < 0x80) {
                    break;
                }
            }
            return value;
        };
        if (size < 4 || std::memcmp(data, "VCP1", 4) != 0) {
            return;
        }
        for (std::uint32_t pages = read(); pages > 0 && at < size; --pages) {
            const std::uint32_t number = read();
            std::vector<std::uint32_t> values(0x10000, '?');
            std::int64_t end = 0;
            std::int64_t after = 0;
            for (std::uint32_t runs = read(); runs > 0; --runs) {
                const std::int64_t start = end + read();
                const std::int64_t length = read() + 1;
                const std::uint32_t zigzag = read();
                const std::int64_t first =
                    after + ((zigzag & 1) != 0 ? -std::int64_t{zigzag / 2} - 1 : zigzag / 2);
                for (std::int64_t k = 0; k < length && start + k < 0x10000; ++k) {
                    values[static_cast<std::size_t>(start + k)] =
                        static_cast<std::uint32_t>(first + k);
                }
                end = start + length;
                after = first + length;
            }
            if (number == codePage) {
                m_values = std::move(values);
                return;
            }
        }
    }

    bool Opened() const { return !m_values.empty(); }

    std::string operator()(std::uint32_t code) {
        if (code > 0x10FFFF) {
            return "?";
        }
        if (code > 0xFFFF) {
            return Unit(0xD800 + ((code - 0x10000) >> 10)) + Unit(0xDC00 + (code & 0x3FF));
        }
        return Unit(code);
    }

private:
    std::string Unit(std::uint32_t unit) const {
        const std::uint32_t value = m_values[unit];
        std::string bytes;
        if (value > 0xFF) {
            bytes += static_cast<char>(value >> 8);
        }
        bytes += static_cast<char>(value & 0xFF);
        return bytes;
    }

    std::vector<std::uint32_t> m_values;
};

#include "platform/linux/code_page_table.h"

#include "platform/linux/code_pages.h"
#include "platform/messages.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace codepages {
namespace {

// Reads the data's numbers in turn; every read past the end fails.
class DataReader {
public:
    DataReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Number(std::uint32_t& value) {
        value = 0;
        for (unsigned shift = 0; shift < 32; shift += 7) {
            if (m_at >= m_size) {
                return false;
            }
            const unsigned char byte = m_data[m_at++];
            value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if (byte < 0x80) {
                return true;
            }
        }
        return false;
    }

    bool Skip(std::size_t count) {
        if (m_size - m_at < count) {
            return false;
        }
        m_at += count;
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// One code page's runs: where each starts after the last, its length less
// one and its first value's distance from the last run's next value.
struct Run {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t first;
};

bool ReadRun(DataReader& reader, std::uint32_t& end, std::uint32_t& after, Run& run) {
    std::uint32_t gap = 0;
    std::uint32_t less = 0;
    std::uint32_t zigzag = 0;
    if (!reader.Number(gap) || !reader.Number(less) || !reader.Number(zigzag) ||
        gap > 0x10000 - end || less >= 0x10000 - end - gap) {
        return false;
    }
    const std::int64_t first = static_cast<std::int64_t>(after) +
                               ((zigzag & 1) != 0 ? -static_cast<std::int64_t>(zigzag / 2) - 1
                                                  : static_cast<std::int64_t>(zigzag / 2));
    run.start = end + gap;
    run.length = less + 1;
    if (first < 0 || first + run.length > 0x10000) {
        return false;
    }
    run.first = static_cast<std::uint32_t>(first);
    end = run.start + run.length;
    after = run.first + run.length;
    return true;
}

} // namespace

bool UnitTable::Load(unsigned wanted) {
    DataReader reader(kTableData, kTableDataSize);
    if (kTableDataSize < 4 || std::memcmp(kTableData, "VCP1", 4) != 0) {
        return false;
    }
    reader.Skip(4);
    std::uint32_t pages = 0;
    if (!reader.Number(pages)) {
        return false;
    }
    for (std::uint32_t page = 0; page < pages; ++page) {
        std::uint32_t number = 0;
        std::uint32_t runs = 0;
        if (!reader.Number(number) || !reader.Number(runs)) {
            return false;
        }
        const bool mine = number == wanted;
        if (mine) {
            m_values.assign(256, '?');
        }
        std::uint32_t end = 0;
        std::uint32_t after = 0;
        for (std::uint32_t i = 0; i < runs; ++i) {
            Run run{};
            if (!ReadRun(reader, end, after, run)) {
                return false;
            }
            for (std::uint32_t k = 0; mine && k < run.length; ++k) {
                const std::uint32_t unit = run.start + k;
                std::uint16_t& block = m_block[unit >> 8];
                if (block == 0) {
                    block = static_cast<std::uint16_t>(m_values.size() / 256);
                    m_values.resize(m_values.size() + 256, '?');
                }
                m_values[static_cast<std::size_t>(block) * 256 + (unit & 255)] =
                    static_cast<std::uint16_t>(run.first + k);
            }
        }
        if (mine) {
            codePage = number;
            return true;
        }
    }
    return false;
}

const UnitTable& TableFor(unsigned codePage) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<const UnitTable>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& table : tables) {
        if (table->codePage == codePage) {
            return *table;
        }
    }
    auto table = std::make_unique<UnitTable>();
    if (!table->Load(codePage)) {
        throw std::runtime_error(Fill(
            // TRANSLATORS: %s is the code page's number.
            Localized("this program has no table for converting text to code page %s"),
            {std::to_string(codePage)}));
    }
    tables.push_back(std::move(table));
    return *tables.back();
}

} // namespace codepages

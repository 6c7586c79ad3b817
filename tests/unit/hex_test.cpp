// The hexadecimal codec that protected strings and key names are written in.

#include "platform/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

TEST(HexTest, EveryByteIsTwoLowercaseDigitsHighNibbleFirst) {
    for (int i = 0; i < 256; ++i) {
        const unsigned char byte = static_cast<unsigned char>(i);
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02x", i);
        EXPECT_EQ(hex::Encode(&byte, 1), expected);
        std::vector<unsigned char> back;
        std::size_t at = 0;
        ASSERT_EQ(hex::Decode(expected, 2, back, at), hex::DecodeResult::kDecoded);
        EXPECT_EQ(back, std::vector<unsigned char>{byte});
    }
    EXPECT_EQ(hex::Encode(nullptr, 0), "");
}

// The wide digits protected strings are shown in are the same digits, at
// every length: whole blocks, a tail, and a last block that overlaps; the
// same from every way of writing them that this processor has, and from the
// one EncodeWide chooses; from bytes and to characters at any alignment,
// writing nothing before or after the digits.
TEST(HexTest, WideDigitsAreTheSameDigitsAtEveryLength) {
    constexpr std::size_t kByteShifts = 32;
    constexpr std::size_t kGuard = 8;
    std::vector<unsigned char> bytes(300 + kByteShifts);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    const struct {
        const char* name;
        hex::WideWay way;
    } ways[] = {{"AVX2", hex::WideWay::kAvx2},
                {"SSE2", hex::WideWay::kSse2},
                {"bytes", hex::WideWay::kBytes}};
    int tried = 0;
    for (const auto& w : ways) {
        if (!hex::CanEncodeWide(w.way)) {
            std::cout << "[          ] no " << w.name << " here: not tried\n";
            continue;
        }
        ++tried;
        for (std::size_t size = 0; size <= 300; ++size) {
            for (std::size_t from = 0; from < kByteShifts; ++from) {
                const std::string digits = hex::Encode(bytes.data() + from, size);
                for (std::size_t to = 0; to < kGuard; ++to) {
                    // Characters before and after show that nothing is written there.
                    const std::wstring expected = std::wstring(kGuard + to, L'#') +
                                                  std::wstring(digits.begin(), digits.end()) +
                                                  std::wstring(kGuard, L'#');
                    std::wstring wide(expected.size(), L'#');
                    hex::EncodeWide(w.way, bytes.data() + from, size, &wide[kGuard + to]);
                    ASSERT_EQ(wide, expected) << w.name << ", " << size << " bytes from " << from
                                              << ", to character " << to;
                    std::wstring chosen(expected.size(), L'#');
                    hex::EncodeWide(bytes.data() + from, size, &chosen[kGuard + to]);
                    ASSERT_EQ(chosen, expected)
                        << size << " bytes from " << from << ", to character " << to;
                }
            }
        }
    }
    EXPECT_TRUE(hex::CanEncodeWide(hex::WideWay::kBytes));
    EXPECT_GE(tried, 1);
}

// Every byte value at every place of a block, so that no lane of a block
// writes another's digits or mistakes a nibble.
TEST(HexTest, WideDigitsOfEveryByteValueInEveryLane) {
    for (const hex::WideWay way : {hex::WideWay::kAvx2, hex::WideWay::kSse2}) {
        if (!hex::CanEncodeWide(way)) {
            continue;
        }
        for (std::size_t shift = 0; shift < 64; ++shift) {
            std::vector<unsigned char> bytes(256 + 64);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<unsigned char>((i + shift) * 151);
            }
            const std::string digits = hex::Encode(bytes.data(), bytes.size());
            std::wstring wide(2 * bytes.size(), L'#');
            hex::EncodeWide(way, bytes.data(), bytes.size(), &wide[0]);
            ASSERT_EQ(wide, std::wstring(digits.begin(), digits.end()))
                << static_cast<int>(way) << ", shifted by " << shift;
        }
    }
}

TEST(HexTest, DecodingTakesEitherCaseAndSaysWhereItStops) {
    const struct {
        std::string text;
        hex::DecodeResult result;
        std::vector<unsigned char> bytes;
        std::size_t at;
    } cases[] = {
        {"000fA5fF", hex::DecodeResult::kDecoded, {0x00, 0x0F, 0xA5, 0xFF}, 8},
        {"", hex::DecodeResult::kDecoded, {}, 0},
        {"0g", hex::DecodeResult::kNotADigit, {}, 1},
        {"ab cd", hex::DecodeResult::kNotADigit, {}, 2},
        {std::string("a\0", 2), hex::DecodeResult::kNotADigit, {}, 1},
        {"abc", hex::DecodeResult::kOddLength, {}, 3},
        {"abc-", hex::DecodeResult::kNotADigit, {}, 3},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes;
        std::size_t at = 99;
        EXPECT_EQ(hex::Decode(c.text.data(), c.text.size(), bytes, at), c.result) << c.text;
        EXPECT_EQ(at, c.at) << c.text;
        if (c.result == hex::DecodeResult::kDecoded) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

} // namespace

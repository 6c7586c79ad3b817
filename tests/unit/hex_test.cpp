// The hexadecimal codec that protected strings and key names are written in.

#include "platform/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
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
// every length: whole blocks, a tail, and a last block that overlaps.
TEST(HexTest, WideDigitsAreTheSameDigitsAtEveryLength) {
    std::vector<unsigned char> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        const std::string expected = hex::Encode(bytes.data(), size);
        // One character past the end shows that nothing is written beyond.
        std::wstring wide(2 * size + 1, L'#');
        hex::EncodeWide(bytes.data(), size, &wide[0]);
        EXPECT_EQ(wide, std::wstring(expected.begin(), expected.end()) + L'#') << size << " bytes";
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

#include "platform/hex.h"

namespace hex {

std::string Encode(const unsigned char* bytes, std::size_t size) {
    std::string text(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

DecodeResult Decode(const char* text, std::size_t size, std::vector<unsigned char>& out,
                    std::size_t& at) {
    for (at = 0; at < size; ++at) {
        if (DigitValue(text[at]) < 0) {
            return DecodeResult::kNotADigit;
        }
    }
    if (size % 2 != 0) {
        return DecodeResult::kOddLength;
    }
    out.resize(size / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Every character is a digit by now.
        const auto high = static_cast<unsigned>(DigitValue(text[2 * i]));
        const auto low = static_cast<unsigned>(DigitValue(text[2 * i + 1]));
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return DecodeResult::kDecoded;
}

} // namespace hex

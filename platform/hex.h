// Hexadecimal text for bytes: two lowercase digits per byte, high nibble
// first, with no prefix or separator.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hex {

// Entry n is the digit for the nibble value n.
constexpr char kDigits[] = "0123456789abcdef";

std::string Encode(const unsigned char* bytes, std::size_t size);

// Writes the 2 * size digits for `bytes` as wide characters at `out`, the
// fastest way this processor has.
void EncodeWide(const unsigned char* bytes, std::size_t size, wchar_t* out);

// The ways EncodeWide may take: 32 bytes at a time with AVX2, 16 with SSE2, or
// a byte at a time. Each writes the same characters. A way this build or
// processor lacks (CanEncodeWide is false for it) gives way to the next.
enum class WideWay { kAvx2, kSse2, kBytes };
bool CanEncodeWide(WideWay way);
void EncodeWide(WideWay way, const unsigned char* bytes, std::size_t size, wchar_t* out);

// The value of one digit of either case, or -1.
int DigitValue(char c);

enum class DecodeResult { kDecoded, kNotADigit, kOddLength };

// Reads `size` characters of digits of either case into `out`. On kNotADigit
// `at` is the offset of the first character that is not a digit.
DecodeResult Decode(const char* text, std::size_t size, std::vector<unsigned char>& out,
                    std::size_t& at);

} // namespace hex

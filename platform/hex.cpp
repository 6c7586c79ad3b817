#include "platform/hex.h"

#include <array>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 32 bytes at a time where the processor has AVX2, which is asked when the
// program runs (the build itself assumes no more than SSE2); for wide
// characters of 32 bits, whose 64 digits then take eight stores.
#if defined(__x86_64__) && defined(__GNUC__) && WCHAR_MAX > 0xFFFF
#define VELMOR_HEX_AVX2 1
#include <immintrin.h>
#else
#define VELMOR_HEX_AVX2 0
#endif

namespace hex {
namespace {

// Both wide digits of every byte value, stored together in one move.
using WidePair = std::array<wchar_t, 2>;

constexpr std::array<WidePair, 256> WidePairs() {
    std::array<WidePair, 256> pairs{};
    for (std::size_t byte = 0; byte < pairs.size(); ++byte) {
        pairs[byte][0] = static_cast<wchar_t>(kDigits[byte >> 4]);
        pairs[byte][1] = static_cast<wchar_t>(kDigits[byte & 15]);
    }
    return pairs;
}

constexpr std::array<WidePair, 256> kWidePairs = WidePairs();

void EncodeWideBytes(const unsigned char* bytes, std::size_t size, wchar_t* out) {
    for (std::size_t i = 0; i < size; ++i) {
        std::memcpy(out + 2 * i, kWidePairs[bytes[i]].data(), sizeof(WidePair));
    }
}

#if defined(__SSE2__)
// The digits of 16 bytes as wide characters, 32 of them, at `out`.
inline void EncodeWideBlock(const unsigned char* bytes, wchar_t* out) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), nibble);
    const __m128i low = _mm_and_si128(value, nibble);
    // Each byte's high digit, then its low one.
    __m128i digits[2] = {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)};
    const __m128i zero = _mm_setzero_si128();
    auto* to = reinterpret_cast<__m128i*>(out);
    for (__m128i& d : digits) {
        // '0' to '9', and 'a' to 'f' for the nibbles above 9.
        const __m128i letters =
            _mm_and_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
        d = _mm_add_epi8(_mm_add_epi8(d, _mm_set1_epi8('0')), letters);
        const __m128i first = _mm_unpacklo_epi8(d, zero);
        const __m128i second = _mm_unpackhi_epi8(d, zero);
#if WCHAR_MAX > 0xFFFF
        _mm_storeu_si128(to++, _mm_unpacklo_epi16(first, zero));
        _mm_storeu_si128(to++, _mm_unpackhi_epi16(first, zero));
        _mm_storeu_si128(to++, _mm_unpacklo_epi16(second, zero));
        _mm_storeu_si128(to++, _mm_unpackhi_epi16(second, zero));
#else
        _mm_storeu_si128(to++, first);
        _mm_storeu_si128(to++, second);
#endif
    }
}

void EncodeWideSse2(const unsigned char* bytes, std::size_t size, wchar_t* out) {
    if (size < 16) {
        EncodeWideBytes(bytes, size, out);
        return;
    }
    std::size_t i = 0;
    for (; size - i >= 16; i += 16) {
        EncodeWideBlock(bytes + i, out + 2 * i);
    }
    if (i != size) {
        // The last block ends at the end, writing some digits again.
        EncodeWideBlock(bytes + size - 16, out + 2 * (size - 16));
    }
}
#endif

#if VELMOR_HEX_AVX2
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The digits of 32 bytes as 64 wide characters at `out`.
__attribute__((target("avx2"))) inline void EncodeWideBlockAvx2(const unsigned char* bytes,
                                                                wchar_t* out) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                            'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                            '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
    const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(value, 4), nibble));
    const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(value, nibble));
    // Within each half of 16 bytes, each byte's high digit, then its low one:
    // the first holds the digits of bytes 0-7 and 16-23, the second of 8-15
    // and 24-31.
    const __m256i first = _mm256_unpacklo_epi8(high, low);
    const __m256i second = _mm256_unpackhi_epi8(high, low);
    const __m128i inOrder[4] = {_mm256_castsi256_si128(first), _mm256_castsi256_si128(second),
                                _mm256_extracti128_si256(first, 1),
                                _mm256_extracti128_si256(second, 1)};
    auto* to = reinterpret_cast<__m256i*>(out);
    for (const __m128i& sixteen : inOrder) {
        _mm256_storeu_si256(to++, _mm256_cvtepu8_epi32(sixteen));
        _mm256_storeu_si256(to++, _mm256_cvtepu8_epi32(_mm_srli_si128(sixteen, 8)));
    }
}

__attribute__((target("avx2"))) void EncodeWideAvx2(const unsigned char* bytes, std::size_t size,
                                                    wchar_t* out) {
    if (size < 32) {
        EncodeWideSse2(bytes, size, out);
        return;
    }
    std::size_t i = 0;
    for (; size - i >= 32; i += 32) {
        EncodeWideBlockAvx2(bytes + i, out + 2 * i);
    }
    if (i != size) {
        // The last block ends at the end, writing some digits again.
        EncodeWideBlockAvx2(bytes + size - 32, out + 2 * (size - 32));
    }
}
#else
bool HasAvx2() {
    return false;
}
#endif

} // namespace

std::string Encode(const unsigned char* bytes, std::size_t size) {
    std::string text(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

bool CanEncodeWide(WideWay way) {
#if defined(__SSE2__)
    constexpr bool kSse2 = true;
#else
    constexpr bool kSse2 = false;
#endif
    return way == WideWay::kAvx2 ? HasAvx2() : way == WideWay::kSse2 ? kSse2 : true;
}

void EncodeWide(WideWay way, const unsigned char* bytes, std::size_t size, wchar_t* out) {
#if VELMOR_HEX_AVX2
    if (way == WideWay::kAvx2 && HasAvx2()) {
        EncodeWideAvx2(bytes, size, out);
        return;
    }
#endif
#if defined(__SSE2__)
    if (way != WideWay::kBytes) {
        EncodeWideSse2(bytes, size, out);
        return;
    }
#endif
    EncodeWideBytes(bytes, size, out);
}

void EncodeWide(const unsigned char* bytes, std::size_t size, wchar_t* out) {
    EncodeWide(WideWay::kAvx2, bytes, size, out);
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
    // Checking first leaves `out` untouched on failure, and a bad character is reported ahead of
    // an odd length: "abz" gives kNotADigit with `at` 2.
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
        // "4f" gives 4 << 4 | 15 = 79.
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return DecodeResult::kDecoded;
}

} // namespace hex

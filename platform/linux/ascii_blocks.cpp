#include "platform/linux/ascii_blocks.h"

#include <cwchar>

#if defined(__SSE2__) && WCHAR_MAX > 0xFFFF
#include <emmintrin.h>
#define VELMOR_ASCII_BLOCKS 1
#else
#define VELMOR_ASCII_BLOCKS 0
#endif

namespace asciiblocks {
namespace {

#if VELMOR_ASCII_BLOCKS
// One block's characters, as four vectors of 32-bit units.
struct Block {
    __m128i a, b, c, d;
};

inline Block Load(const wchar_t* wide) {
    const auto* units = reinterpret_cast<const __m128i*>(wide);
    return {_mm_loadu_si128(units), _mm_loadu_si128(units + 1), _mm_loadu_si128(units + 2),
            _mm_loadu_si128(units + 3)};
}

// The block's units or-ed together: below 0x80 only where each is.
inline __m128i Either(const Block& block) {
    return _mm_or_si128(_mm_or_si128(block.a, block.b), _mm_or_si128(block.c, block.d));
}

// Whether each of the 32-bit units is below 0x80.
inline bool AllAscii(__m128i units) {
    const __m128i high = _mm_and_si128(units, _mm_set1_epi32(~0x7F));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
}

// The bytes of a block that is all ASCII, so that neither packing saturates.
inline void Store(const Block& block, unsigned char* to) {
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(block.a, block.b), _mm_packs_epi32(block.c, block.d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}
#endif

} // namespace

std::size_t CopyBlocks(const wchar_t* wide, std::size_t count, unsigned char* to) {
    std::size_t done = 0;
#if VELMOR_ASCII_BLOCKS
    // Two blocks at a time while both are ASCII, with one test for the two.
    for (; count - done >= 2 * kBlock; done += 2 * kBlock) {
        const Block first = Load(wide + done);
        const Block second = Load(wide + done + kBlock);
        if (!AllAscii(_mm_or_si128(Either(first), Either(second)))) {
            break;
        }
        Store(first, to + done);
        Store(second, to + done + kBlock);
    }
    // Then one more where it is.
    if (count - done >= kBlock) {
        const Block last = Load(wide + done);
        if (AllAscii(Either(last))) {
            Store(last, to + done);
            done += kBlock;
        }
    }
#else
    (void)wide;
    (void)count;
    (void)to;
#endif
    return done;
}

} // namespace asciiblocks

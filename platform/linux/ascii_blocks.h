// The ASCII fast path of the conversion to a code page: every code page in
// the tables keeps ASCII as it is, so a run of it goes from wide characters to
// bytes a block at a time, with nothing of it left on the stack.
#pragma once

#include <cstddef>

namespace asciiblocks {

// The characters one block holds; CopyBlocks copies whole blocks only.
constexpr std::size_t kBlock = 16;

// Copies the ASCII characters at the start of `wide`, at most `count` of them,
// to `to` as bytes, in whole blocks, and returns how many it copied: a
// multiple of kBlock, after which fewer than a block's characters are left or
// the next block holds one that is not ASCII. Copies none where the processor
// has no instructions for it (the caller then converts one at a time).
std::size_t CopyBlocks(const wchar_t* wide, std::size_t count, unsigned char* to);

} // namespace asciiblocks

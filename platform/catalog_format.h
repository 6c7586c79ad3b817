// The compiled catalog's format (gettext's .mo files), read where it stands
// in memory: the numbers and texts it holds, and the checks every catalog
// passes before anything reads it.

#pragma once

#include <cstddef>
#include <cstdint>

namespace catalogformat {

// The 32-bit number at `at`, in the catalog's byte order.
std::uint64_t Word(const unsigned char* data, std::uint64_t at, bool bigEndian);

// Whether the catalog is stored with its most significant bytes first.
bool IsBigEndian(const unsigned char* data);

// The header: the translation of the first original, when that is empty, as
// the toolkit finds it; null when the catalog has none.
const char* Header(const unsigned char* data);

} // namespace catalogformat

// Whether `data` is a whole compiled catalog: its header, and every original
// and translated text inside the data and ended by a NUL, as the toolkit
// takes them to be without looking (a cut or damaged file would make it read
// outside the data or crash), in a character set whose NUL is one byte, and
// the texts together no longer than the data. Nothing may be given data that
// fails this:
// the reader in platform/compiled_catalog.h, or the toolkit.
bool IsWholeCatalog(const unsigned char* data, std::size_t size);

// Whether every plural rule in the header of the whole catalog `data` is
// short and shallow enough for the toolkit's parser, which calls itself once
// more for every "(", "?", "&&" and "||" (a rule nested deeply enough would
// overflow the stack), with no number beyond what the parser's int holds.
bool HasModestPluralRule(const unsigned char* data);

// The compiled catalog's format (gettext's .mo files), read where it stands
// in memory: the numbers and texts it holds, and the checks every catalog
// passes before anything reads it.

#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

namespace catalogformat {

// The 32-bit number at `at`, in the catalog's byte order.
std::uint64_t Word(const unsigned char* data, std::uint64_t at, bool bigEndian);

// Whether the catalog is stored with its most significant bytes first.
bool IsBigEndian(const unsigned char* data);

// The character set the toolkit reads the catalog's texts in, named on the
// line of the header that it takes it from (the translation of a first
// original that begins with a NUL), as the toolkit makes it into a string;
// empty where none is named. `data`'s tables must have been checked
// (IsWholeCatalog checks them before it asks).
wxString Charset(const unsigned char* data);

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

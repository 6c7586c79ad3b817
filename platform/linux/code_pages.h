// The table of Windows' ANSI code page for each locale (code_pages.inc), as
// data: language, territory and modifier as glibc names them, and the aliases
// of /usr/share/locale/locale.alias. Then what Windows' conversion gives each
// UTF-16 unit in each of those code pages.
#pragma once

#include <cstddef>

namespace codepages {

// The bytes of resources/code_pages.bin, which the build embeds: for each code
// page, the bytes WideCharToMultiByte with default flags gives every unit from
// U+0000 to U+FFFF, as runs. scripts/make-code-page-tables.py makes the file
// from Wine's conversion and describes its layout.
extern const unsigned char kTableData[];
extern const std::size_t kTableDataSize;

struct LocaleCodePage {
    const char* language;
    const char* territory;
    const char* modifier;
    unsigned codePage;
};

struct LocaleAlias {
    const char* alias;
    const char* language;
    const char* territory;
};

#include "platform/linux/code_pages.inc"

} // namespace codepages

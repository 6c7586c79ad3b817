// The table of Windows' ANSI code page for each locale (code_pages.inc), as
// data: language, territory and modifier as glibc names them, and the aliases
// of /usr/share/locale/locale.alias.
#pragma once

namespace codepages {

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

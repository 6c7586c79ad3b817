/*
 * Opens a file for binary reading by its UTF-16 name; a path that does not convert exactly fails
 * with EINVAL.
 */
#include "platform/input_file.h"

#include "platform/windows/wide_text.h"

#include <cerrno>

std::FILE* OpenInputFile(const std::string& path) {
    bool exact = false;
    const std::wstring name = WideFromUtf8(path, &exact);
    if (!exact) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(name.c_str(), L"rb");
}

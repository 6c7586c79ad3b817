/*
 * Opens for binary reading; null, with errno set, on failure.
 */
#include "platform/input_file.h"

std::FILE* OpenInputFile(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

// A file the command line reads, opened by the name it was given (in the
// messages' character set, as the arguments are: UTF-8 on Windows, where the
// file is opened by its UTF-16 name).
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for reading in binary; nullptr with errno set on failure.
std::FILE* OpenInputFile(const std::string& path);

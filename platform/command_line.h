// The program's arguments, in the character set of its messages (file names
// among them reach the files they name).
//
// Elsewhere than Windows they are the bytes the program was given. On Windows
// they are read from the system's UTF-16 command line and kept in UTF-8: the
// ANSI arguments of main() hold only what the code page has, and Windows puts
// a look-alike in place of a character it lacks ("Ā.txt" becomes "A.txt"), so
// that a name would reach another file.
#pragma once

#include "platform/problem.h"

#include <string>
#include <vector>

// The arguments, the program's name first. On failure (an argument that is
// not text, such as half of a UTF-16 surrogate pair) `error` says which.
bool CommandLineArguments(int argc, char** argv, std::vector<std::string>& arguments,
                          Problem& error);

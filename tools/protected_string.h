// The text form of a protected string: two hexadecimal digits per byte.
#pragma once

#include <string>
#include <vector>

// Reads the bytes of a protected string. Whitespace around it is ignored and
// either case of digit is accepted. On failure `error` says what is wrong
// (no string, a character that is not a digit and where, an odd length).
bool ParseProtectedString(const std::string& text, std::vector<unsigned char>& blob,
                          std::string& error);

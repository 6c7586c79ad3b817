// The text form of a protected string: two hexadecimal digits per byte.
#pragma once

#include <string>
#include <vector>

// Why a text is not a protected string.
enum class ParseFailure { kNone, kNoString, kNotADigit, kOddLength };

// Reads the bytes of a protected string. Whitespace around it is ignored and
// either case of digit is accepted. On failure `error` says what is wrong
// (no string, a character that is not a digit and where, an odd length) and
// `why` (when given) which of those it is.
bool ParseProtectedString(const std::string& text, std::vector<unsigned char>& blob,
                          std::string& error, ParseFailure* why = nullptr);

// Text between UTF-8, the character set of the program's messages, file names
// and arguments on Windows, and UTF-16, the system's own.
#pragma once

#include <cstddef>
#include <string>

// UTF-16 for the system's wide calls. A byte that is not UTF-8 becomes U+FFFD;
// `exact` (when given) says whether every byte was valid UTF-8, so that a
// name is never opened in a form other than the one given.
std::wstring WideFromUtf8(const char* text, std::size_t size, bool* exact = nullptr);
std::wstring WideFromUtf8(const std::string& text, bool* exact = nullptr);

// UTF-8 of `size` UTF-16 units; false when they hold half of a surrogate pair,
// which UTF-8 has no form for.
bool Utf8FromWide(const wchar_t* text, std::size_t size, std::string& utf8);

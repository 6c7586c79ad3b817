// The console as a place for text: the program's UTF-8 written as the
// characters it stands for, whatever the console's code pages are.
#pragma once

#include <cstddef>

#include <windows.h>

// Whether `handle` is a console (not a file, a pipe or another device such as
// NUL).
bool IsConsole(HANDLE handle);

// Writes `size` bytes of UTF-8 to the console `console` with WriteConsoleW,
// a few thousand whole characters a call; a byte that is not UTF-8 shows as
// U+FFFD. What the conversion held is wiped (a revealed password goes this
// way). False with the system's error code in `code` when a write fails.
bool WriteConsoleText(HANDLE console, const char* text, std::size_t size, DWORD& code);

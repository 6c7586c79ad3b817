// The bytes a password has in the system's ANSI code page.
//
// Windows converts text for 8-bit APIs to the ANSI code page of the system's
// locale. Protected strings hold those bytes, so the same password gives the
// same plaintext on every system: elsewhere the code page is the one Windows
// would choose for the user's locale, and the bytes are those Windows'
// conversion (WideCharToMultiByte with default flags) gives. A character the
// code page cannot hold becomes a look-alike where Windows has one (ā becomes
// a in code page 1252), else '?'; a character beyond U+FFFF is converted as
// the two halves of its UTF-16 surrogate pair, so an emoji becomes "??".
#pragma once

#include "platform/secure_bytes.h"

#include <wx/string.h>

// The code page in use, as Windows numbers it (1252 for Western European).
unsigned AnsiCodePage();

// The text's bytes in the ANSI code page, followed by one zero byte that is not
// counted in size(). Each character converts the same way wherever it stands.
// Every intermediate copy is wiped before it is released. Throws
// std::runtime_error when the code page has no conversion at all.
SecureBytes ToAnsiCodePage(const wxString& text);

// The reverse, for showing a recovered password to its owner; a byte with no
// character becomes U+FFFD. Throws as ToAnsiCodePage does.
wxString FromAnsiCodePage(const unsigned char* bytes, std::size_t size);

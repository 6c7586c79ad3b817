// The bytes a password has in the system's ANSI code page.
//
// Windows converts text for 8-bit APIs to the ANSI code page of the system's
// locale. Protected strings hold those bytes, so the same password gives the
// same plaintext on every system: elsewhere the code page is the one Windows
// would choose for the user's locale, and a character it cannot hold becomes '?'.
#pragma once

#include "platform/secure_bytes.h"

#include <wx/string.h>

// The code page in use, as Windows numbers it (1252 for Western European).
unsigned AnsiCodePage();

// The text's bytes in the ANSI code page, followed by one zero byte that is not
// counted in size(). Each character converts the same way wherever it stands.
// Every intermediate copy is wiped before it is released. Throws
// std::runtime_error when the system cannot convert to the code page at all.
SecureBytes ToAnsiCodePage(const wxString& text);

// The reverse, for showing a recovered password to its owner; a byte with no
// character becomes U+FFFD. Throws as ToAnsiCodePage does.
wxString FromAnsiCodePage(const unsigned char* bytes, std::size_t size);

// The protected string: a password protected for the current user by the
// system's data-protection service, written as lowercase hexadecimal.
#pragma once

#include <wx/string.h>

// Protects the password's bytes in the ANSI code page, followed by one zero
// byte, and writes the resulting blob into `encrypted` as two hexadecimal
// digits per byte, high nibble first. `encrypted` must be empty on entry and
// stays empty when the protection fails. Returns `encrypted`.
wxString& EncryptPassword(const wxString& password, wxString& encrypted);

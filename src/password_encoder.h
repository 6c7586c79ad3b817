// The protected string: a password protected for the current user by the
// system's data-protection service, written as lowercase hexadecimal.
#pragma once

#include "platform/problem.h"

#include <wx/string.h>

#include <cstddef>
#include <vector>

// Protects the password's bytes in the ANSI code page, followed by one zero
// byte, and writes the resulting blob into `encrypted` as two hexadecimal
// digits per byte, high nibble first. `encrypted` must be empty on entry and
// stays empty when the protection fails. Returns `encrypted`.
wxString& EncryptPassword(const wxString& password, wxString& encrypted);

// Why the last protection on this thread failed, in words for people (the
// system's message on Windows; the key store's path and rule elsewhere).
Problem ProtectionFailure();

// Where the password's characters do not survive the ANSI code page: the
// positions (1-based, in characters as typed) of those that become something
// else, and what they become: a look-alike (another character, as a for ā),
// one '?', or two '?' (a character beyond U+FFFF, as an emoji, whose surrogate
// pair converts a half at a time).
struct CharactersChanged {
    std::vector<std::size_t> positions;
    bool lookAlikes = false;
    bool questionMarks = false;
    bool pairsOfQuestionMarks = false;
};
CharactersChanged FindCharactersChanged(const wxString& password);

// A sentence that warns of those characters by position, never showing them
// (they are part of the password), and says what they become: "Characters 1-6
// of the password cannot be stored in code page 1252 and become question
// marks." Empty when every character survives.
wxString DescribeCharactersChanged(const wxString& password);

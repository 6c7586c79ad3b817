// The command line's messages in the user's language, written in the
// character set of the user's locale. Texts are marked for the catalogs with
// Localized(), LocalizedPlural() and wxTRANSLATE (po/CMakeLists.txt).
#pragma once

#include <wx/string.h>

#include <initializer_list>
#include <string>

// Text in the locale's character set, or false when it cannot show it.
bool InLocale(const wxString& text, std::string& bytes);

// A message in the user's language, in the locale's character set; the
// English text where the character set cannot show the translation.
std::string Localized(const char* english);

// The same for a message about a count, in the form the language gives `n`.
std::string LocalizedPlural(const char* one, const char* many, unsigned long n);

// The message with each "%s" replaced by the next of `values`, byte for byte
// (an argument keeps the bytes it was given in).
std::string Fill(const std::string& format, std::initializer_list<std::string> values);

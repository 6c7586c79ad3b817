// Messages for people, in the user's language and in the character set that
// the program's messages use. For the command line that is the set the
// terminal shows and file names are written in: the locale's (LC_CTYPE)
// elsewhere than Windows, UTF-8 on Windows. The window writes its messages in
// UTF-8 (MessagesInUtf8), as the toolkit takes file names to be. Either way a
// message can carry a file name byte for byte.
//
// Texts are marked for the catalogs (po/CMakeLists.txt) by passing the
// English literal straight to Localized() or LocalizedPlural(), or with
// wxTRANSLATE where the text is chosen first and translated later. A message
// that puts values into a sentence keeps the whole sentence as one text with
// "%s" where each value goes (Fill), so a language can order it as it needs.
#pragma once

#include <wx/string.h>
#include <wx/translation.h>

#include <initializer_list>
#include <string>
#include <vector>

// From now on, messages are written in UTF-8 whatever the locale (or, given
// false, in the messages' usual character set again).
void MessagesInUtf8(bool utf8 = true);

// The language of the messages (a catalog's name: "de", "pt_BR"), empty for
// English; the system's own texts (ErrorText) follow it, so that a message
// is in one language.
// `systemCatalogs` finds the C library's catalog ("libc") and is owned from
// then on; without one the system's texts stay English.
void MessagesLanguage(const wxString& language, wxTranslationsLoader* systemCatalogs = nullptr);

// The program's text `english` in the messages' language: from the catalog
// being read in place (platform/compiled_catalog.h) when there is one, from
// the toolkit's translations otherwise; `english` itself where neither has
// it. The source texts are ASCII.
const wxString& Translate(const char* english);

// The same for a text about a count: the form the language gives `n`, or
// `one` for 1 and `many` otherwise where there is no translation.
const wxString& TranslatePlural(const char* one, const char* many, unsigned long n);

// The window's texts are marked for the catalogs with _() where they are
// written, and looked up as Translate() looks them up (the toolkit's own _()
// is left undefined, by WXINTL_NO_GETTEXT_MACRO, for every target). The name
// is gettext's own, the one xgettext looks for.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
#define _(english) Translate(english)

// Text in the messages' character set, or false when it cannot show it.
bool InLocale(const wxString& text, std::string& bytes);

// A message in the user's language, in the messages' character set; where
// the set lacks a typographic mark of the translation („“ «» – …), a plain one
// stands in; the English text where the set cannot show the translation even
// so (or no language was chosen, as in the tests).
std::string Localized(const char* english);

// The same for a message about a count, in the form the language gives `n`.
std::string LocalizedPlural(const char* one, const char* many, unsigned long n);

// The message with each "%s" replaced by the next of `values`, or "%2$s" by
// the second, byte for byte (a value keeps the bytes it was given in: a file
// name stays the name it is). "%%" stands for "%". In UTF-8 messages (the
// window's) a value that is not UTF-8 is read in the locale's character set,
// else as Latin-1, so the message stays readable.
std::string Fill(const std::string& format, std::initializer_list<std::string> values);
std::string Fill(const std::string& format, std::vector<std::string> values);

// The same for the window's texts (from _()), where a number's place is
// written "%u" as well as "%s": the values go in as they are given. Never
// hand a translation to a printf-style format: its text comes from a catalog
// file, and a directive there ("%n", "%x", one "%s" too many) would read or
// write what the call was never given.
wxString FillText(const wxString& format, std::initializer_list<wxString> values);

// A text that a library gave in UTF-8 (GLib's errors), in the messages'
// character set: plain marks for typographic ones, "?" for what the set
// cannot write at all. In the window, text that is not UTF-8 is read as the
// file names in Fill are.
std::string FromUtf8(const std::string& utf8);

// The system's explanation of an error number (strerror): in the messages'
// language where the C library has a translation and the messages' character
// set can write it, in English otherwise.
std::string ErrorText(int code);

// A text of the C library's, given in English, in the messages' language
// where the library's catalog ("libc", found as MessagesLanguage says) has it
// and the messages' character set can write it; the English text otherwise.
std::string SystemText(const std::string& english);

#ifdef _WIN32
// Windows' text for one of its error codes (GetLastError), in the user's
// language and in UTF-8 like the program's other messages.
std::string SystemErrorText(unsigned long code);
#endif

// A message made here, for the window (after MessagesInUtf8): decoded from
// UTF-8; a message that is not valid UTF-8 (a file name in another character
// set, a text of the system's in the locale's) is read as well as it can be
// rather than dropped.
wxString MessageText(const std::string& message);

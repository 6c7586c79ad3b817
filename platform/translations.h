// The language of the program's messages: the user's preferred language,
// from the program's catalogs (gettext .mo files), English when there is no
// catalog for it. English is the language of the source texts.
#pragma once

#include <wx/string.h>
#include <wx/translation.h>

// The catalog domain of the window and the command line.
extern const char kCatalogDomain[];

// The loader that finds this system's catalogs. Elsewhere than Windows those
// are files: <dir>/<lang>/LC_MESSAGES/<domain>.mo, in `firstDir` when one is
// given, in "locale" beside the executable (the build tree), then in the
// installed share/locale (beside the executable's bin/, or the configured
// prefix). On Windows they are resources of the executable ("MOFILE"
// resources named <domain>_<lang>), and `firstDir` is not used.
wxTranslationsLoader* NewCatalogLoader(const wxString& firstDir = wxString());

class CompiledCatalog;

// The program's catalog in `lang`, the one the toolkit would load through
// `loader` (made by NewCatalogLoader), opened to be read in place
// (platform/compiled_catalog.h) and owned by the loader; null where the
// toolkit must read it itself: none there, one it reads whole (another
// character set), or Windows, where the toolkit chooses the language as it
// reads the executable's catalogs.
const CompiledCatalog* OpenCatalogInPlace(wxTranslationsLoader& loader, const wxString& lang);

// Translates messages into the user's preferred language: on Windows, the
// user's display language; elsewhere the first with a catalog in gettext's
// order (LANGUAGE's list, unless the messages' locale is C or POSIX, then
// LC_ALL, LC_MESSAGES, LANG), English counting as one. Returns the language
// chosen, "en" for English; the messages (platform/messages.h) and the C
// library's reasons follow it. Changes no C locale category.
wxString UseUserLanguage(const wxString& firstDir = wxString());

// For the window: the user's locale for messages, formats and the toolkit's
// own texts, then UseUserLanguage(); messages are written in UTF-8 from then on.
// The character type (LC_CTYPE) stays as it was, so text is converted as
// before; the ANSI code page never depends on it.
wxString UseUserLocaleForWindow(const wxString& firstDir = wxString());

// For a command-line program: the texts of the libraries below (GLib's
// reasons why the session bus cannot be reached, say) in `language`, the one
// UseUserLanguage() chose. Call while the program has one thread, and only
// when the locale's character set can write the language. Elsewhere than
// Windows this sets the locale's messages category and LANGUAGE for the
// process; a program that starts others must not call it.
void LibraryTextsInLanguage(const wxString& language);

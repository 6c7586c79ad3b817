// What the language of the messages takes from the system: the language the
// user prefers, and the system's own catalogs for its texts.
#pragma once

#include <wx/string.h>
#include <wx/translation.h>

// What SetPreferredLanguage() did.
enum class PreferredLanguage {
    English,       // English, the language of the source texts: nothing to load
    Set,           // the language was set on the translations
    LeftToToolkit, // the toolkit chooses from the user's languages as it loads
};

// Sets `translations` to the user's preferred language, or leaves the choice
// to the toolkit where the system gives it the user's languages.
PreferredLanguage SetPreferredLanguage(wxTranslations& translations);

// A loader of the C library's catalogs for its error texts in `chosen` (as
// MessagesLanguage takes it), or null where there is none to load: English
// chosen, or a system that gives its texts in the user's language itself.
wxTranslationsLoader* NewSystemCatalogLoader(const wxString& chosen, const wxString& firstDir);

// Whether the user's locale may name a language written from right to left,
// as the toolkit's table of languages lists them: false only where the locale
// is known to name one written from left to right (or none, as C and POSIX
// do), so that asking the toolkit can be left out. Where the system gives the
// direction itself, always true.
bool LocaleMayBeRightToLeft();

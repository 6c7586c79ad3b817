// What the language of the messages takes from the system: the language the
// user prefers, and the system's own catalogs for its texts.
#pragma once

#include <wx/string.h>
#include <wx/translation.h>

// Sets `translations` to the user's preferred language; false when that is
// English, the language of the source texts, and nothing is to be loaded.
bool SetPreferredLanguage(wxTranslations& translations);

// A loader of the C library's catalogs for its error texts in `chosen` (as
// MessagesLanguage takes it), or null where there is none to load: English
// chosen, or a system that gives its texts in the user's language itself.
wxTranslationsLoader* NewSystemCatalogLoader(const wxString& chosen, const wxString& firstDir);

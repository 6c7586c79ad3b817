// The user's display language, in which Windows gives its own texts too.

#include "platform/user_language.h"
#include "platform/translations.h"

bool SetPreferredLanguage(wxTranslations& translations) {
    translations.SetLanguage(wxLANGUAGE_DEFAULT);
    return true;
}

wxTranslationsLoader* NewSystemCatalogLoader(const wxString&, const wxString&) {
    return nullptr;
}

void LibraryTextsInLanguage(const wxString&) {
    // Windows' texts follow the display language already.
}

// The user's display language, in which Windows gives its own texts too.

#include "platform/user_language.h"
#include "platform/translations.h"

PreferredLanguage SetPreferredLanguage(wxTranslations& translations) {
    translations.SetLanguage(wxLANGUAGE_DEFAULT);
    return PreferredLanguage::LeftToToolkit;
}

wxTranslationsLoader* NewSystemCatalogLoader(const wxString&, const wxString&) {
    return nullptr;
}

void LibraryTextsInLanguage(const wxString&) {
    // Windows' texts follow the display language already.
}

bool LocaleMayBeRightToLeft() {
    // Windows gives the direction of the user's locale itself, at no cost.
    return true;
}

#include "platform/translations.h"

#include "platform/compiled_catalog.h"
#include "platform/messages.h"
#include "platform/user_language.h"

#include <wx/uilocale.h>

#include <clocale>
#include <string>

const char kCatalogDomain[] = "velmor-password-encrypt";

wxString UseUserLanguage(const wxString& firstDir) {
    // wxTranslations owns the loader, and the toolkit the translations; the
    // translations replaced take the catalog read in place with them.
    wxTranslations* translations = new wxTranslations;
    wxTranslationsLoader* loader = NewCatalogLoader(firstDir);
    translations->SetLoader(loader);
    wxTranslations::Set(translations);
    const PreferredLanguage preferred = SetPreferredLanguage(*translations);
    if (preferred == PreferredLanguage::English) {
        MessagesLanguage(wxString());
        return wxT("en");
    }
    // A language already chosen has its catalog read in place: each text
    // converted as it is first shown, where the toolkit would convert every
    // text of the catalog when it is added (a fiftieth of the window's
    // start-up).
    if (preferred == PreferredLanguage::Set) {
        const wxString language = translations->GetBestTranslation(kCatalogDomain, wxT("en_US"));
        if (const CompiledCatalog* catalog = OpenCatalogInPlace(*loader, language)) {
            ReadTextsFrom(catalog);
            MessagesLanguage(language, NewSystemCatalogLoader(language, firstDir));
            return language;
        }
    }
    // The source texts are English (United States): an English user loads
    // nothing. Their language counts only where the toolkit chooses among the
    // user's languages; naming it makes the toolkit build its whole table of
    // languages (a twentieth of the window's start-up), so it is named only
    // there.
    const wxLanguage source =
        preferred == PreferredLanguage::Set ? wxLANGUAGE_UNKNOWN : wxLANGUAGE_ENGLISH_US;
    if (!translations->AddCatalog(kCatalogDomain, source)) {
        MessagesLanguage(wxString());
        return wxT("en");
    }
    const wxString chosen = translations->GetBestTranslation(kCatalogDomain, wxT("en_US"));
    MessagesLanguage(chosen, NewSystemCatalogLoader(chosen, firstDir));
    return chosen.empty() ? wxString(wxT("en")) : chosen;
}

wxString UseUserLocaleForWindow(const wxString& firstDir) {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    const std::string keptCtype = ctype != nullptr ? ctype : "C";
    // Sets every category from the environment: GTK's own texts (a field's
    // context menu) follow LC_MESSAGES. A locale the system lacks leaves the
    // categories as they were.
    wxUILocale::UseDefault();
    std::setlocale(LC_CTYPE, keptCtype.c_str());
    MessagesInUtf8();
    return UseUserLanguage(firstDir);
}

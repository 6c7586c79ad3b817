#include "platform/translations.h"

#include "platform/messages.h"

#include <wx/arrstr.h>
#include <wx/uilocale.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char kCatalogDomain[] = "velmor-password-encrypt";

namespace {

#ifndef _WIN32
// A locale's name without its character set and modifier: "de_DE" for
// "de_DE.ISO-8859-15@euro".
wxString LanguagePart(const wxString& locale) {
    return locale.BeforeFirst(wxT('.')).BeforeFirst(wxT('@'));
}

// The languages the user asks for, in the order gettext (and so the C
// library's own texts) takes them: the list in LANGUAGE, unless the
// messages' locale is C or POSIX, then the locale of LC_ALL, LC_MESSAGES or
// LANG, the first that is set.
std::vector<wxString> PreferredLanguages() {
    std::string locale = "C";
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    std::vector<wxString> languages;
    const char* list = std::getenv("LANGUAGE");
    if (locale != "C" && locale != "POSIX" && list != nullptr) {
        for (const wxString& entry : wxSplit(wxString::FromUTF8(list), wxT(':'), wxT('\0'))) {
            if (!entry.empty()) {
                languages.push_back(LanguagePart(entry));
            }
        }
    }
    languages.push_back(LanguagePart(wxString::FromUTF8(locale)));
    return languages;
}

// The first of the user's languages that the program speaks: one with a
// catalog, or English, the language of the source texts. Unlike gettext,
// which passes over a language without a catalog, English listed before
// German gives English: the user asked for it first. Empty for English.
wxString ChooseLanguage(const wxArrayString& available) {
    for (const wxString& language : PreferredLanguages()) {
        const wxString base = language.BeforeFirst(wxT('_'));
        if (language == wxT("C") || language == wxT("POSIX") || base == wxT("en")) {
            return wxString();
        }
        if (available.Index(language) != wxNOT_FOUND) {
            return language;
        }
        if (available.Index(base) != wxNOT_FOUND) {
            return base;
        }
    }
    return wxString();
}
#endif

} // namespace

wxString UseUserLanguage(const wxString& firstDir) {
    // wxTranslations owns the loader, and the toolkit the translations.
    wxTranslations* translations = new wxTranslations;
    translations->SetLoader(NewCatalogLoader(firstDir));
    wxTranslations::Set(translations);
#ifdef _WIN32
    // The user's display language.
    translations->SetLanguage(wxLANGUAGE_DEFAULT);
#else
    const wxString language =
        ChooseLanguage(translations->GetAvailableTranslations(kCatalogDomain));
    if (language.empty()) {
        MessagesLanguage(wxString());
        return wxT("en");
    }
    translations->SetLanguage(language);
#endif
    // The source texts are English (United States): an English user loads
    // nothing.
    if (!translations->AddCatalog(kCatalogDomain, wxLANGUAGE_ENGLISH_US)) {
        MessagesLanguage(wxString());
        return wxT("en");
    }
    const wxString chosen = translations->GetBestTranslation(kCatalogDomain, wxLANGUAGE_ENGLISH_US);
#ifdef _WIN32
    // Windows gives its own texts in the display language.
    MessagesLanguage(chosen);
#else
    MessagesLanguage(chosen, chosen.empty() ? nullptr : NewCatalogLoader(firstDir));
#endif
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

void LibraryTextsInLanguage(const wxString& language) {
#ifdef _WIN32
    // Windows' texts follow the display language already.
    (void)language;
#else
    if (language.empty() || language == wxT("en")) {
        return;
    }
    // The messages category must not be C, or gettext ignores LANGUAGE; an
    // uninstalled locale leaves it C, where C.UTF-8 (always there) will do.
    if (std::setlocale(LC_MESSAGES, "") == nullptr ||
        std::strcmp(std::setlocale(LC_MESSAGES, nullptr), "C") == 0) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    setenv("LANGUAGE", language.utf8_str(), 1);
#endif
}

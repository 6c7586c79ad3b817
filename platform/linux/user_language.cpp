// The user's language as gettext picks it from the environment, and the C
// library's catalogs for its texts.

#include "platform/user_language.h"
#include "platform/translations.h"

#include <wx/arrstr.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
} // namespace

bool SetPreferredLanguage(wxTranslations& translations) {
    const wxString language = ChooseLanguage(translations.GetAvailableTranslations(kCatalogDomain));
    if (language.empty()) {
        return false;
    }
    translations.SetLanguage(language);
    return true;
}

wxTranslationsLoader* NewSystemCatalogLoader(const wxString& chosen, const wxString& firstDir) {
    return chosen.empty() ? nullptr : NewCatalogLoader(firstDir);
}

void LibraryTextsInLanguage(const wxString& language) {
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
}

// The user's language as gettext picks it from the environment, and the C
// library's catalogs for its texts.

#include "platform/user_language.h"
#include "platform/translations.h"

#include <wx/arrstr.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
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
// German gives English: the user asked for it first. Empty for English. The
// catalogs there are (`available`) are listed only once a language other
// than English is asked for.
template <typename Available> wxString ChooseLanguage(Available available) {
    wxArrayString catalogs;
    bool listed = false;
    for (const wxString& language : PreferredLanguages()) {
        const wxString base = language.BeforeFirst(wxT('_'));
        if (language == wxT("C") || language == wxT("POSIX") || base == wxT("en")) {
            return wxString();
        }
        if (!listed) {
            catalogs = available();
            listed = true;
        }
        if (catalogs.Index(language) != wxNOT_FOUND) {
            return language;
        }
        if (catalogs.Index(base) != wxNOT_FOUND) {
            return base;
        }
    }
    return wxString();
}
} // namespace

PreferredLanguage SetPreferredLanguage(wxTranslations& translations) {
    const wxString language = ChooseLanguage(
        [&translations] { return translations.GetAvailableTranslations(kCatalogDomain); });
    if (language.empty()) {
        return PreferredLanguage::English;
    }
    translations.SetLanguage(language);
    return PreferredLanguage::Set;
}

bool LocaleMayBeRightToLeft() {
    // The languages the toolkit's table lists as written from right to left,
    // by the language part of their locale names (any of their regions or
    // scripts): Arabic, Dhivehi, Persian and Dari, Hebrew, Kurdish, N'Ko,
    // Punjabi, Pashto, Sindhi, Syriac, Central Atlas Tamazight, Uyghur, Urdu
    // and Yiddish.
    static const char* const kRightToLeft[] = {"ar", "dv", "fa",  "he",  "ku", "nqo", "pa", "prs",
                                               "ps", "sd", "syr", "tzm", "ug", "ur",  "yi"};
    // The locale whose language the toolkit looks up is the character type's,
    // from the first of LC_ALL, LC_CTYPE and LANG that is set, or the one in
    // force when the system has no such locale: each is looked at.
    const char* const names[] = {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                 std::getenv("LANG"), std::setlocale(LC_CTYPE, nullptr)};
    for (const char* name : names) {
        if (name == nullptr || *name == '\0') {
            continue;
        }
        const std::string language(name, std::strcspn(name, "_.@-"));
        if (language == "C" || language == "POSIX") {
            continue;
        }
        // Anything but a language code (an alias such as "arabic") may stand
        // for any language.
        if (language.size() < 2 || language.size() > 3 ||
            language.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
                std::string::npos) {
            return true;
        }
        for (const char* rtl : kRightToLeft) {
            if (strcasecmp(language.c_str(), rtl) == 0) {
                return true;
            }
        }
    }
    return false;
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

// The user's language and locale as the window takes them: which language's
// catalog is loaded, and when the toolkit must be asked which way the locale
// is written.

#include "platform/translations.h"
#include "platform/user_language.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <wx/arrstr.h>
#include <wx/language.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include <string>
#include <vector>

namespace {

// Every locale variable cleared, then the ones given set; returns them as
// "NAME=value ..." for a test's trace.
std::string
UseLocaleVariables(ScopedEnvironment& environment,
                   std::initializer_list<std::pair<const char*, const char*>> variables) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
        environment.Unset(name);
    }
    std::string shown;
    for (const auto& [name, value] : variables) {
        environment.Set(name, value);
        shown += std::string(name) + "=" + value + " ";
    }
    return shown;
}

// Every language the toolkit's table lists as written from right to left, by
// any of its locale names and from any of the variables the locale comes
// from, is one the toolkit is still asked about: a language missing from the
// program's own list would be laid out the wrong way round.
TEST(LanguageTest, EveryLocaleTheToolkitWritesRightToLeftIsAskedAbout) {
    std::vector<std::string> rightToLeft;
    for (int language = wxLANGUAGE_UNKNOWN + 1; language < wxLANGUAGE_USER_DEFINED; ++language) {
        const wxLanguageInfo* info = wxUILocale::GetLanguageInfo(language);
        if (info != nullptr && info->LayoutDirection == wxLayout_RightToLeft) {
            rightToLeft.push_back(std::string(info->CanonicalName.utf8_str()));
            std::string tag(info->LocaleTag.utf8_str());
            rightToLeft.push_back(tag);
        }
    }
    ASSERT_GT(rightToLeft.size(), 10u) << "the toolkit's table lists Arabic, Hebrew, ...";
    rightToLeft.insert(rightToLeft.end(), {"AR_EG.UTF-8", "he_IL.ISO-8859-8", "fa_IR@latin"});
    for (const std::string& name : rightToLeft) {
        for (const std::string& locale : {name, name + ".UTF-8"}) {
            for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
                SCOPED_TRACE(std::string(variable) + "=" + locale);
                ScopedEnvironment environment;
                UseLocaleVariables(environment, {{variable, locale.c_str()}});
                EXPECT_TRUE(LocaleMayBeRightToLeft());
            }
        }
    }
}

#ifndef _WIN32
// Locales of languages written from left to right need not ask the toolkit
// (which builds its whole table of languages to answer), and anything that
// is not a plain language code may stand for any language.
TEST(LanguageTest, OnlyLocalesKnownToBeWrittenLeftToRightLeaveTheToolkitUnasked) {
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> variables;
        bool mayBeRightToLeft;
    } cases[] = {
        {{}, false},
        {{{"LANG", "C.UTF-8"}}, false},
        {{{"LC_ALL", "POSIX"}}, false},
        {{{"LANG", "de_DE.UTF-8"}}, false},
        {{{"LANG", "ru_RU.KOI8-R"}}, false},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fr_FR@euro"}}, false},
        {{{"LANG", "arabic"}}, true},
        {{{"LANG", "hebrew"}}, true},
        {{{"LANG", "_EG"}}, true},
        // Whichever of the variables the system takes, an Arabic one counts.
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "ar_EG.UTF-8"}}, true},
        {{{"LC_CTYPE", "ur_PK"}, {"LANG", "en_US.UTF-8"}}, true},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        SCOPED_TRACE(UseLocaleVariables(environment, c.variables));
        EXPECT_EQ(LocaleMayBeRightToLeft(), c.mayBeRightToLeft);
    }
}

// A loader that counts how often the catalogs there are were listed.
class CountingLoader : public wxTranslationsLoader {
public:
    explicit CountingLoader(int* listed) : m_listed(listed) {}
    wxMsgCatalog* LoadCatalog(const wxString&, const wxString&) override { return nullptr; }
    wxArrayString GetAvailableTranslations(const wxString&) const override {
        ++*m_listed;
        wxArrayString languages;
        languages.push_back(wxT("de"));
        languages.push_back(wxT("ru"));
        return languages;
    }

private:
    int* m_listed;
};

// The catalogs there are are looked for only when the user asks for a
// language other than English; the language chosen is the first asked for
// that has one.
TEST(LanguageTest, CatalogsAreLookedForOnlyWhenTheLocaleAsksForALanguage) {
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> variables;
        PreferredLanguage preferred;
        const char* language;
        int listings;
    } cases[] = {
        {{}, PreferredLanguage::English, "", 0},
        {{{"LANG", "C.UTF-8"}}, PreferredLanguage::English, "", 0},
        {{{"LC_ALL", "POSIX"}, {"LANGUAGE", "de"}}, PreferredLanguage::English, "", 0},
        {{{"LANG", "en_GB.UTF-8"}}, PreferredLanguage::English, "", 0},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en:de"}}, PreferredLanguage::English, "", 0},
        {{{"LANG", "de_DE.UTF-8"}}, PreferredLanguage::Set, "de", 1},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:ru:en"}}, PreferredLanguage::Set, "ru", 1},
        {{{"LANG", "fr_FR.UTF-8"}}, PreferredLanguage::English, "", 1},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        SCOPED_TRACE(UseLocaleVariables(environment, c.variables));
        int listed = 0;
        wxTranslations translations;
        translations.SetLoader(new CountingLoader(&listed));
        EXPECT_EQ(SetPreferredLanguage(translations), c.preferred);
        EXPECT_EQ(listed, c.listings);
        if (c.preferred == PreferredLanguage::Set) {
            EXPECT_EQ(translations.GetBestTranslation(kCatalogDomain, wxT("en_US")),
                      wxString(c.language));
        }
    }
}
#endif

} // namespace

// The program's catalogs read in place: every text found as the toolkit's own
// catalog of the same file finds it, and every catalog a search cannot read
// left to the toolkit, which then translates as it always did.

#include "platform/catalog_format.h"
#include "platform/compiled_catalog.h"
#include "platform/messages.h"
#include "platform/translations.h"
#include "tests/support/catalog_file.h"
#include "tests/support/temp_store.h"

#include <gtest/gtest.h>

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The toolkit's translations with the catalog in `bytes` loaded, as it
// loads a catalog file.
class ToolkitLoader : public wxTranslationsLoader {
public:
    explicit ToolkitLoader(const std::string& bytes) : m_data(bytes) {}
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override {
        return wxMsgCatalog::CreateFromData(
            wxScopedCharBuffer::CreateNonOwned(m_data.data(), m_data.size()), domain);
    }
    wxArrayString GetAvailableTranslations(const wxString&) const override {
        return wxArrayString();
    }

    static std::unique_ptr<wxTranslations> Translations(const std::string& bytes) {
        std::unique_ptr<wxTranslations> translations(new wxTranslations);
        translations->SetLoader(new ToolkitLoader(bytes));
        translations->SetLanguage(wxT("xx"));
        EXPECT_TRUE(translations->AddCatalog(kCatalogDomain, wxLANGUAGE_UNKNOWN));
        return translations;
    }

private:
    std::string m_data;
};

// The user's locale `locale`, from LANG alone.
void AskFor(ScopedEnvironment& environment, const char* locale) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        environment.Unset(name);
    }
    environment.Set("LANG", locale);
}

// The language UseUserLanguage() chooses for a user in Germany whose
// program's German catalog is `bytes`.
wxString GermanWith(const std::string& bytes) {
    TempDataHome home;
    const std::string dir = GermanCatalogFolder(home.path(), bytes);
    EXPECT_FALSE(dir.empty());
    ScopedEnvironment environment;
    AskFor(environment, "de_DE.UTF-8");
    return dir.empty() ? wxString() : UseUserLanguage(dir);
}

std::string Shown(const wxString* text) {
    return text != nullptr ? "\"" + std::string(text->utf8_str()) + "\"" : "none";
}

// Every original of `bytes` and the texts in `absent` are looked up in place
// and by the toolkit, singular ones once and plural ones for a range of
// counts; returns how many had a translation.
int ExpectSameAnswers(const std::string& bytes, const std::vector<std::string>& absent) {
    const std::unique_ptr<CompiledCatalog> catalog = CompiledCatalog::Open(bytes, kCatalogDomain);
    EXPECT_NE(catalog, nullptr);
    if (catalog == nullptr) {
        return 0;
    }
    const std::unique_ptr<wxTranslations> toolkit = ToolkitLoader::Translations(bytes);
    std::vector<std::string> keys = absent;
    for (const CatalogEntry& entry : CatalogEntries(bytes)) {
        keys.push_back(entry.first);
    }
    int translated = 0;
    for (const std::string& original : keys) {
        // The toolkit keys an entry by its original up to the first NUL;
        // after it comes the plural.
        const std::string key = original.substr(0, original.find('\0'));
        SCOPED_TRACE(key);
        const wxString* inPlace = catalog->Find(key.c_str());
        EXPECT_EQ(Shown(inPlace), Shown(toolkit->GetTranslatedString(key, kCatalogDomain)));
        if (original.find('\0') == std::string::npos) {
            if (inPlace != nullptr) {
                ++translated;
            }
            continue;
        }
        for (unsigned n = 0; n <= 130; ++n) {
            SCOPED_TRACE(n);
            const wxString* plural = catalog->FindPlural(key.c_str(), n);
            EXPECT_EQ(Shown(plural), Shown(toolkit->GetTranslatedString(key, n, kCatalogDomain)));
            if (n == 0 && plural != nullptr) {
                ++translated;
            }
        }
    }
    return translated;
}

TEST(CatalogTest, EveryTextOfTheBuildsCatalogsIsFoundAsTheToolkitFindsIt) {
    for (const char* language : {"de", "ru"}) {
        SCOPED_TRACE(language);
        const std::string bytes = BuildCatalog(language);
        ASSERT_FALSE(bytes.empty());
        const std::size_t entries = CatalogEntries(bytes).size();
        ASSERT_GT(entries, 100u);
        // Texts beside the catalog's, before its first and after its last.
        const int translated =
            ExpectSameAnswers(bytes, {"", " ", "Usag", "Usage ", "usage", "~", "\x7f"});
        EXPECT_EQ(translated, static_cast<int>(entries) - 1) << "all but the header";
    }
}

const char kHeader[] = "Content-Type: text/plain; charset=UTF-8\n"
                       "Plural-Forms: nplurals=2; plural=(n != 1);\n";

// Translations the toolkit leaves out (empty, or not UTF-8) and plural forms,
// in a catalog the search reads.
std::vector<CatalogEntry> Unusual(const std::string& header) {
    return {
        {"", header},
        {"plain", "schlicht"},
        {"umlaut", "Gr\xc3\xbc\xc3\x9f\x65"},
        {"empty", ""},
        {"cut short", "\xc3"},
        {"stray byte", "ok\xff"},
        {"surrogate", "\xed\xa0\x80"},
        {"overlong", "\xc0\xaf"},
        {"beyond Unicode", "\xf4\x90\x80\x80"},
        {"the last character", "\xf4\x8f\xbf\xbf"},
        {"a noncharacter", "\xef\xbf\xbf"},
        {"a control", "\xc2\x80"},
        {"five bytes", "\xf8\x88\x80\x80\x80"},
        {"a lone continuation", "a\x80"},
        {"three bytes cut short", "\xe2\x82"},
        {std::string("file\0files", 10), std::string("Datei\0Dateien", 13)},
        {std::string("key\0keys", 8), std::string("\0Schl\xc3\xbc\x73sel", 11)},
        {std::string("day\0days", 8), std::string("Tag", 3)},
    };
}

TEST(CatalogTest, ACatalogTheSearchCanReadAnswersAsTheToolkitDoes) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"as msgfmt writes it", CompiledCatalogFile(Unusual(kHeader))},
        {"most significant bytes first", CompiledCatalogFile(Unusual(kHeader), true, true)},
        {"the character set in lower case",
         CompiledCatalogFile(Unusual("Content-Type: text/plain; charset=utf-8\n"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(ExpectSameAnswers(c.bytes, {"", "absent", "fil", "files", "zzz"}), 4);
    }
}

TEST(CatalogTest, ACatalogTheSearchCannotReadIsLeftToTheToolkit) {
    std::vector<CatalogEntry> descending = {{"", kHeader}, {"b", "B"}, {"a", "A"}};
    const struct {
        const char* what;
        std::string bytes;
        const char* usage;  // what the toolkit makes of "Usage"
        const char* usages; // and of "Usage" for 2, where "Usages" stands for none
    } cases[] = {
        {"another character set",
         CompiledCatalogFile({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"},
                              {"Usage", "Verwendung f\xfcr alle"}}),
         "Verwendung f\xc3\xbcr alle", "Verwendung f\xc3\xbcr alle"},
        {"no character set named",
         CompiledCatalogFile(
             {{"", "Plural-Forms: nplurals=2; plural=(n != 1);\n"}, {"Usage", "Verwendung"}}),
         "Verwendung", "Usages"},
        {"the placeholder for one",
         CompiledCatalogFile(
             {{"", "Content-Type: text/plain; charset=CHARSET\n"}, {"Usage", "Verwendung"}}),
         "Verwendung", "Verwendung"},
        // The toolkit has no plural rule where there is no header: the
        // program's loader gives it an empty one, as for a header without a
        // rule (one form for every count).
        {"no header", CompiledCatalogFile({{"Usage", "Verwendung"}, {"Z", "z"}}), "Verwendung",
         "Verwendung"},
        {"no header, most significant bytes first",
         CompiledCatalogFile({{"Usage", "Verwendung"}, {"Z", "z"}}, true, true), "Verwendung",
         "Verwendung"},
        {"out of order",
         CompiledCatalogFile({{"", kHeader}, {"Z", "z"}, {"Usage", "Verwendung"}}, false),
         "Verwendung", "Usages"},
        {"an original twice",
         CompiledCatalogFile({{"", kHeader}, {"Usage", "erste"}, {"Usage", "zweite"}}, false),
         "zweite", "Usages"},
        {"a plural under a singular's original",
         CompiledCatalogFile({{"", kHeader},
                              {"Usage", "Verwendung"},
                              {std::string("Usage\0Usages", 12), "Verwendungen"}},
                             false),
         "Verwendungen", "Usages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompiledCatalog::Open(c.bytes, kCatalogDomain), nullptr);

        // The window in German with that catalog: the toolkit reads it whole.
        EXPECT_EQ(GermanWith(c.bytes), "de");
        EXPECT_EQ(TextsCatalog(), nullptr);
        EXPECT_TRUE(wxTranslations::Get()->IsLoaded(kCatalogDomain));
        EXPECT_EQ(_("Usage"), wxString::FromUTF8(c.usage));
        EXPECT_EQ(TranslatePlural("Usage", "Usages", 2), wxString::FromUTF8(c.usages));
        wxTranslations::Set(nullptr);
    }
    MessagesLanguage(wxString());
}

// A catalog laid out by hand: `texts` after the header and the two tables,
// each entry's original and translation given as a length and an offset
// into `texts`.
using Extent = std::pair<std::uint32_t, std::uint32_t>;
std::string LaidOut(const std::string& texts, const std::vector<Extent>& originals,
                    const std::vector<Extent>& translations) {
    const auto count = static_cast<std::uint32_t>(originals.size());
    const std::uint32_t start = 28 + 16 * count;
    std::string mo;
    auto put = [&mo](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            mo += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    for (std::uint32_t value : {0x950412deu, 0u, count, 28u, 28 + 8 * count, 0u, 0u}) {
        put(value);
    }
    for (const auto* table : {&originals, &translations}) {
        for (const Extent& text : *table) {
            put(text.first);
            put(start + text.second);
        }
    }
    return mo + texts;
}

// A catalog that the toolkit would read outside its texts, stop the program
// on, or spend time and memory on out of all proportion to its size, is left
// out as a damaged one is: the window in German speaks English.
TEST(CatalogTest, ACatalogTheToolkitWouldMisreadIsLeftOut) {
    auto inCharset = [](const std::string& charset) {
        return CompiledCatalogFile({{"", "Content-Type: text/plain; charset=" + charset + "\n"},
                                    {"Usage", "Verwendung"},
                                    {"Z", "z"}});
    };
    std::string texts;
    auto text = [&texts](const std::string& bytes) {
        const Extent extent(static_cast<std::uint32_t>(bytes.size()),
                            static_cast<std::uint32_t>(texts.size()));
        texts += bytes + '\0';
        return extent;
    };
    const std::vector<Extent> header = {text("")};
    const std::vector<Extent> headerText = {text(kHeader)};
    // Every translation the one long text, which the toolkit converts once
    // for each.
    std::vector<Extent> originals = header;
    std::vector<Extent> translations = headerText;
    const Extent verwendung = text(std::string(2000, 'v'));
    for (int i = 10; i < 60; ++i) {
        originals.push_back(text("Usage " + std::to_string(i)));
        translations.push_back(verwendung);
    }
    const std::string sharedTranslations = LaidOut(texts, originals, translations);
    // Originals that are the ends of one long text, longer and longer: in
    // rising order, each compared with the next over its whole length.
    const Extent as = text(std::string(200, 'a'));
    originals = header;
    translations = headerText;
    for (std::uint32_t length = 1; length <= 200; ++length) {
        originals.push_back({length, as.second + 200 - length});
        translations.push_back(text("A"));
    }
    const std::string sharedOriginals = LaidOut(texts, originals, translations);

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        // The texts end in one NUL byte; the toolkit would look for two or
        // four, past the end of each text and of the data.
        {"UTF-16, little end first", inCharset("UTF-16LE")},
        {"UTF-16", inCharset("UTF-16")},
        {"UCS-4", inCharset("UCS-4")},
        {"UTF-32, big end first", inCharset("UTF-32BE")},
        // The parser's int overflows: the smallest int divided by -1.
        {"a number past what the plural rule's int holds",
         CompiledCatalogFile({{"", "Content-Type: text/plain; charset=UTF-8\n"
                                   "Plural-Forms: nplurals=2; plural=2147483648 % 4294967295;\n"},
                              {"Usage", "Verwendung"}})},
        {"translations that share one long text", sharedTranslations},
        {"originals that share one long text", sharedOriginals},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_FALSE(IsWholeCatalog(bytes, c.bytes.size()) && HasModestPluralRule(bytes));
        EXPECT_EQ(GermanWith(c.bytes), "en");
        EXPECT_EQ(TextsCatalog(), nullptr);
        EXPECT_EQ(_("Usage"), wxT("Usage"));
        wxTranslations::Set(nullptr);
    }
    MessagesLanguage(wxString());
}

// A count beyond what an int holds (a file's size) takes the form that the
// language gives its last digits, as its plural rule reads them, and a rule
// that would divide the smallest int by -1 at such a count answers as well.
TEST(CatalogTest, ACountBeyondAnIntTakesTheFormOfItsLastDigits) {
    const char one[] = "has %s hard link; it must have exactly one";
    const char many[] = "has %s hard links; it must have exactly one";
    const std::string dividing =
        CompiledCatalogFile({{"", "Content-Type: text/plain; charset=UTF-8\n"
                                  "Plural-Forms: nplurals=2; plural=n % (n % 2147483647);\n"},
                             {std::string(one) + '\0' + many, std::string("eins\0zwei", 9)}});
    const struct {
        const char* what;
        std::string bytes;
        unsigned long n;
        unsigned long like; // a count that the language gives the same form
    } cases[] = {
        {"German", BuildCatalog("de"), 4294967297ul, 2},
        {"German", BuildCatalog("de"), ULONG_MAX, 2},
        {"Russian", BuildCatalog("ru"), 2147483651ul, 51},
        {"Russian", BuildCatalog("ru"), 4294967297ul, 97},
        {"Russian", BuildCatalog("ru"), 4294967302ul, 102},
        {"n % (n % 2147483647)", dividing, 2147483648ul, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.n));
        const std::unique_ptr<CompiledCatalog> catalog =
            CompiledCatalog::Open(c.bytes, kCatalogDomain);
        ASSERT_NE(catalog, nullptr);
        ReadTextsFrom(catalog.get());
        EXPECT_EQ(TranslatePlural(one, many, c.n), TranslatePlural(one, many, c.like));
        EXPECT_NE(TranslatePlural(one, many, c.n), many) << "translated";
    }
    ReadTextsFrom(nullptr);
}

// German chosen: its catalog is read in place, and the toolkit converts none
// of it; the translations replaced take it with them.
TEST(CatalogTest, TheUsersLanguageIsReadInPlaceForAsLongAsItsTranslationsLast) {
    ScopedEnvironment environment;
    AskFor(environment, "de_DE.UTF-8");
    ASSERT_EQ(UseUserLanguage(VELMOR_BUILD_LOCALE_DIR), "de");
    ASSERT_NE(TextsCatalog(), nullptr);
    EXPECT_FALSE(wxTranslations::Get()->IsLoaded(kCatalogDomain));
    EXPECT_EQ(_("Usage"), wxT("Verwendung"));
    EXPECT_EQ(_("no such text"), wxT("no such text"));

    const std::unique_ptr<wxTranslations> toolkit = ToolkitLoader::Translations(BuildCatalog("de"));
    for (unsigned long n : {0ul, 1ul, 2ul, 5ul}) {
        SCOPED_TRACE(n);
        const wxString* expected =
            toolkit->GetTranslatedString("the line is longer than %s byte", n, kCatalogDomain);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(TranslatePlural("the line is longer than %s byte",
                                  "the line is longer than %s bytes", n),
                  *expected);
    }
    EXPECT_EQ(TranslatePlural("no such text", "no such texts", 1), wxT("no such text"));
    EXPECT_EQ(TranslatePlural("no such text", "no such texts", 2), wxT("no such texts"));

    AskFor(environment, "C.UTF-8");
    EXPECT_EQ(UseUserLanguage(VELMOR_BUILD_LOCALE_DIR), "en");
    EXPECT_EQ(TextsCatalog(), nullptr);
    EXPECT_EQ(_("Usage"), wxT("Usage"));
    wxTranslations::Set(nullptr);
    MessagesLanguage(wxString());
}

} // namespace

// Fuzzes what the program does with a catalog file in its locale folders:
// the checks every catalog passes (IsWholeCatalog, HasModestPluralRule),
// then the catalog read in place where it can be, or by the toolkit where it
// cannot, and every text of the program's German catalog asked for through
// Translate() and TranslatePlural(), as the window and the command line ask:
// the singular texts once, the plural ones for a range of counts up to the
// largest a size can be, and a text no catalog has.
// Aborts when a catalog read in place answers otherwise than the toolkit's
// catalog of the same bytes, or when the toolkit asserts.
//   build-fuzz/catalog_fuzzer -max_len=65536 -dict=tests/fuzz/catalog.dict CORPUS \
//       build/locale/*/LC_MESSAGES/*.mo
// Small catalogs (a header and a few of the program's texts, as
// CompiledCatalogFile writes them) as further seeds, with -max_len=4096,
// reach the header's and the toolkit's paths far sooner than the build's.

#include "platform/catalog_format.h"
#include "platform/compiled_catalog.h"
#include "platform/messages.h"
#include "tests/support/catalog_file.h"

#include <wx/init.h>
#include <wx/translation.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kDomain[] = "velmor-password-encrypt";

// The program's texts: the German catalog's originals, each up to its first
// NUL, with the plural's original after it where there is one.
struct Text {
    std::string one;
    std::string many; // empty: not a text about a count
};
std::vector<Text> g_texts;

// Counts where languages' forms change, and past what an int and an
// unsigned int hold.
const unsigned long kCounts[] = {
    0,  1,   2,   3,       4,          5,          11,         12,         21,         22,
    25, 101, 111, 1000000, 2147483647, 2147483648, 4294967295, 4294967296, 4294967297, ULONG_MAX};

[[noreturn]] void Fail(const std::string& what, const std::string& text, unsigned long n) {
    std::fprintf(stderr, "catalog_fuzzer: %s for \"%s\" (count %lu)\n", what.c_str(), text.c_str(),
                 n);
    std::abort();
}

// Every answer for the program's texts, as the catalog being read gives it.
std::vector<wxString> Answers() {
    std::vector<wxString> answers;
    for (const Text& text : g_texts) {
        answers.push_back(Translate(text.one.c_str()));
        if (!text.many.empty()) {
            for (unsigned long n : kCounts) {
                answers.push_back(TranslatePlural(text.one.c_str(), text.many.c_str(), n));
            }
        }
    }
    return answers;
}

} // namespace

// The toolkit's parser of plural rules keeps the tree of a rule that has
// anything but white space after its last ";" (it refuses the rule, and the
// catalog gets one form for every count): a leak of a few kilobytes each time
// such a catalog is read, inside the toolkit, which would stop every run.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libwx_baseu-3.2.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer initializer;
    // The window's character set; a catalog that names none is read in it.
    std::setlocale(LC_ALL, "C.UTF-8");
    wxSetAssertHandler([](const wxString& file, int line, const wxString& function,
                          const wxString& condition, const wxString& message) {
        std::fprintf(stderr, "catalog_fuzzer: the toolkit asserts %s (%s) in %s at %s:%d\n",
                     static_cast<const char*>(condition.utf8_str()),
                     static_cast<const char*>(message.utf8_str()),
                     static_cast<const char*>(function.utf8_str()),
                     static_cast<const char*>(file.utf8_str()), line);
        std::abort();
    });
    const std::string german = BuildCatalog("de");
    for (const CatalogEntry& entry : CatalogEntries(german)) {
        const std::size_t nul = entry.first.find('\0');
        Text text{entry.first.substr(0, nul), std::string()};
        if (nul != std::string::npos) {
            text.many = entry.first.substr(nul + 1);
        }
        g_texts.push_back(text);
    }
    if (g_texts.size() < 100) {
        std::fprintf(stderr, "catalog_fuzzer: the German catalog was not found or is cut short\n");
        std::abort();
    }
    g_texts.push_back({"a text no catalog has", "texts no catalog has"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (!IsWholeCatalog(data, size) || !HasModestPluralRule(data)) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The toolkit's catalog of the file, as the program loads one it cannot
    // read in place.
    wxTranslations* translations = new wxTranslations;
    translations->SetLoader(NewWholeCatalogLoader(bytes));
    translations->SetLanguage(wxT("xx"));
    wxTranslations::Set(translations);
    translations->AddCatalog(kDomain, wxLANGUAGE_UNKNOWN);
    ReadTextsFrom(nullptr);
    const std::vector<wxString> toolkit = Answers();
    wxTranslations::Set(nullptr);

    const std::unique_ptr<CompiledCatalog> catalog = CompiledCatalog::Open(bytes, kDomain);
    if (catalog != nullptr) {
        ReadTextsFrom(catalog.get());
        const std::vector<wxString> inPlace = Answers();
        ReadTextsFrom(nullptr);
        std::size_t at = 0;
        for (const Text& text : g_texts) {
            if (inPlace[at] != toolkit[at]) {
                Fail("read in place \"" + std::string(inPlace[at].utf8_str()) +
                         "\", by the toolkit \"" + std::string(toolkit[at].utf8_str()) + "\"",
                     text.one, 0);
            }
            ++at;
            for (std::size_t i = 0; !text.many.empty() && i < std::size(kCounts); ++i, ++at) {
                if (inPlace[at] != toolkit[at]) {
                    Fail("a count's form differs", text.one, kCounts[i]);
                }
            }
        }
    }
    return 0;
}

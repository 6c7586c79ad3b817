// A compiled catalog (gettext's .mo format) that has passed the checks of
// platform/catalog_format.h: the program's texts read from it in place, each
// when it is first asked for, rather than the whole catalog converted up
// front as the toolkit loads it; and the toolkit's own catalog of it.
#pragma once

#include <wx/string.h>
#include <wx/translation.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The toolkit's catalog of the whole catalog `data`, every text converted,
// as the toolkit loads a catalog file; null if the toolkit refuses it. A
// catalog without a header is given an empty one first, without which the
// toolkit could not answer a question about a count.
wxMsgCatalog* ToolkitCatalog(const std::string& data, const wxString& domain);

// A loader that gives translations the toolkit's catalog of `data`
// (ToolkitCatalog) in whichever language they ask for; `data` must outlive
// it. The translations own it.
wxTranslationsLoader* NewWholeCatalogLoader(const std::string& data);

// The program's texts in one language, looked up in the catalog's sorted
// originals and converted from UTF-8 one by one as they are first asked for;
// each answer is the one the toolkit's catalog made from the same data gives.
class CompiledCatalog {
public:
    // The catalog in `data`, which must be whole with a modest plural rule;
    // null for one the toolkit must read itself: texts in another character
    // set than UTF-8 (or none named), or originals that are not in the
    // strictly rising order that a search needs.
    static std::unique_ptr<CompiledCatalog> Open(std::string data, const wxString& domain);
    ~CompiledCatalog();

    CompiledCatalog(const CompiledCatalog&) = delete;
    CompiledCatalog& operator=(const CompiledCatalog&) = delete;

    // The translation of `english`, or null where the catalog has none.
    const wxString* Find(const char* english) const;

    // The translation of `one` in the form the language gives `n` (by the
    // catalog's plural rule), or null where there is none. The first such
    // question has the toolkit read the whole catalog, to evaluate the rule
    // as it does.
    const wxString* FindPlural(const char* one, unsigned n) const;

private:
    CompiledCatalog(std::string data, const wxString& domain, std::size_t count, bool bigEndian);

    const char* Text(std::size_t table, std::size_t index) const;

    std::string m_data;
    wxString m_domain;
    std::size_t m_count;
    bool m_bigEndian;
    std::size_t m_originals;
    std::size_t m_translations;
    // Each translation once converted; what is known of each: not yet read,
    // translated, or not translated (empty, or not UTF-8).
    mutable std::vector<wxString> m_texts;
    mutable std::vector<unsigned char> m_known;
    mutable std::unique_ptr<wxTranslations> m_whole;
};

// The catalog that Translate() and TranslatePlural() (platform/messages.h)
// read the program's texts from from now on, or null for the toolkit's
// translations. Not owned: a catalog stops being read when it is destroyed.
void ReadTextsFrom(const CompiledCatalog* catalog);
const CompiledCatalog* TextsCatalog();

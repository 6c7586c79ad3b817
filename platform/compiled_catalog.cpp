#include "platform/compiled_catalog.h"

#include "platform/catalog_format.h"

#include <wx/arrstr.h>
#include <wx/buffer.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

using catalogformat::IsBigEndian;
using catalogformat::Word;

// Whether `text` is well-formed UTF-8 as the C library's conversion (the
// toolkit's for a catalog) takes it: no byte out of place, no longer form
// than needed, no surrogate and nothing beyond U+10FFFF. The toolkit's own
// decoder lets the last two through.
bool IsWellFormedUtf8(const char* text) {
    for (const auto* c = reinterpret_cast<const unsigned char*>(text); *c != 0;) {
        if (*c < 0x80) {
            ++c;
            continue;
        }
        // The second byte's range depends on the first (Unicode's table of
        // well-formed sequences); every later one is 80..BF.
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        int more = 0;
        if (*c >= 0xc2 && *c <= 0xdf) {
            more = 1;
        } else if (*c >= 0xe0 && *c <= 0xef) {
            more = 2;
            low = *c == 0xe0 ? 0xa0 : 0x80;
            high = *c == 0xed ? 0x9f : 0xbf;
        } else if (*c >= 0xf0 && *c <= 0xf4) {
            more = 3;
            low = *c == 0xf0 ? 0x90 : 0x80;
            high = *c == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        ++c;
        for (int i = 0; i < more; ++i, ++c, low = 0x80, high = 0xbf) {
            if (*c < low || *c > high) {
                return false;
            }
        }
    }
    return true;
}

const CompiledCatalog* g_texts = nullptr;

// What is known of a translation.
enum : unsigned char { kUnread, kTranslated, kUntranslated };

class WholeCatalog : public wxTranslationsLoader {
public:
    explicit WholeCatalog(const std::string& data) : m_data(data) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override {
        return ToolkitCatalog(m_data, domain);
    }

    wxArrayString GetAvailableTranslations(const wxString&) const override {
        return wxArrayString();
    }

private:
    const std::string& m_data;
};

} // namespace

wxTranslationsLoader* NewWholeCatalogLoader(const std::string& data) {
    return new WholeCatalog(data);
}

wxMsgCatalog* ToolkitCatalog(const std::string& data, const wxString& domain) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const bool bigEndian = IsBigEndian(bytes);
    const std::uint64_t count = Word(bytes, 8, bigEndian);
    const std::uint64_t originals = Word(bytes, 12, bigEndian);
    const std::uint64_t translations = Word(bytes, 16, bigEndian);
    // The toolkit takes its plural rule from the header, the translation of
    // a first original that begins with a NUL, and without one has no rule
    // at all: the first question about a count would call through a null
    // pointer. A catalog without a header is given an empty one before its
    // entries, as a header that names no rule: every other entry keeps its
    // bytes, and the toolkit reads them as it would have.
    if (bytes[Word(bytes, originals + 4, bigEndian)] == 0) {
        wxCharBuffer buffer(data.size());
        std::memcpy(buffer.data(), data.data(), data.size());
        return wxMsgCatalog::CreateFromData(buffer, domain);
    }
    // The header, the two tables with one entry more, then the data as it
    // is (its texts where they were, moved by what comes before them) and a
    // NUL: the new header's original and translation.
    const std::uint64_t tables = 28;
    const std::uint64_t moved = tables + 16 * (count + 1);
    if (moved + data.size() + 1 > 0xffffffff) {
        return nullptr; // past what the format's offsets reach
    }
    std::string whole;
    whole.reserve(moved + data.size() + 1);
    auto put = [&whole](std::uint64_t value) {
        for (int i = 0; i < 4; ++i) {
            whole += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    for (const std::uint64_t value :
         {std::uint64_t{0x950412de}, std::uint64_t{0}, count + 1, tables, tables + 8 * (count + 1),
          std::uint64_t{0}, std::uint64_t{0}}) {
        put(value);
    }
    for (const std::uint64_t table : {originals, translations}) {
        put(0);
        put(moved + data.size());
        for (std::uint64_t i = 0; i < count; ++i) {
            put(Word(bytes, table + i * 8, bigEndian));
            put(moved + Word(bytes, table + i * 8 + 4, bigEndian));
        }
    }
    whole += data;
    whole += '\0';
    wxCharBuffer buffer(whole.size());
    std::memcpy(buffer.data(), whole.data(), whole.size());
    return wxMsgCatalog::CreateFromData(buffer, domain);
}

std::unique_ptr<CompiledCatalog> CompiledCatalog::Open(std::string data, const wxString& domain) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const bool bigEndian = IsBigEndian(bytes);
    if (!catalogformat::Charset(bytes).IsSameAs(wxT("UTF-8"), false)) {
        return nullptr;
    }
    const std::size_t count = Word(bytes, 8, bigEndian);
    std::unique_ptr<CompiledCatalog> catalog(
        new CompiledCatalog(std::move(data), domain, count, bigEndian));
    // The toolkit keys its table by each original up to its first NUL, a
    // later one replacing an earlier: a search finds the same only where
    // those keys rise strictly, as msgfmt sorts them.
    for (std::size_t i = 1; i < count; ++i) {
        if (std::strcmp(catalog->Text(catalog->m_originals, i - 1),
                        catalog->Text(catalog->m_originals, i)) >= 0) {
            return nullptr;
        }
    }
    return catalog;
}

CompiledCatalog::CompiledCatalog(std::string data, const wxString& domain, std::size_t count,
                                 bool bigEndian)
    : m_data(std::move(data)), m_domain(domain), m_count(count), m_bigEndian(bigEndian),
      m_originals(Word(reinterpret_cast<const unsigned char*>(m_data.data()), 12, bigEndian)),
      m_translations(Word(reinterpret_cast<const unsigned char*>(m_data.data()), 16, bigEndian)),
      m_texts(count), m_known(count, kUnread) {}

CompiledCatalog::~CompiledCatalog() {
    if (g_texts == this) {
        g_texts = nullptr;
    }
}

const char* CompiledCatalog::Text(std::size_t table, std::size_t index) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_data.data());
    return m_data.data() + Word(bytes, table + index * 8 + 4, m_bigEndian);
}

const wxString* CompiledCatalog::Find(const char* english) const {
    // The toolkit never translates the empty text (the header's original).
    if (*english == '\0') {
        return nullptr;
    }
    std::size_t low = 0;
    std::size_t high = m_count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(Text(m_originals, middle), english);
        if (order < 0) {
            low = middle + 1;
        } else if (order > 0) {
            high = middle;
        } else {
            if (m_known[middle] == kUnread) {
                // The first of the forms, up to its NUL; an empty text or
                // one that is not UTF-8 is no translation.
                const char* translation = Text(m_translations, middle);
                if (IsWellFormedUtf8(translation)) {
                    m_texts[middle] = wxString::FromUTF8(translation);
                }
                m_known[middle] = m_texts[middle].empty() ? kUntranslated : kTranslated;
            }
            return m_known[middle] == kTranslated ? &m_texts[middle] : nullptr;
        }
    }
    return nullptr;
}

const wxString* CompiledCatalog::FindPlural(const char* one, unsigned n) const {
    if (*one == '\0') {
        return nullptr;
    }
    if (!m_whole) {
        // Translations of its own own the toolkit's catalog (which only the
        // toolkit can delete), in a language named so that it is neither
        // looked for nor looked up.
        m_whole.reset(new wxTranslations);
        m_whole->SetLoader(NewWholeCatalogLoader(m_data));
        m_whole->SetLanguage(wxT("catalog"));
        m_whole->AddCatalog(m_domain, wxLANGUAGE_UNKNOWN);
    }
    return m_whole->GetTranslatedString(wxString(one), n, m_domain);
}

void ReadTextsFrom(const CompiledCatalog* catalog) {
    g_texts = catalog;
}

const CompiledCatalog* TextsCatalog() {
    return g_texts;
}

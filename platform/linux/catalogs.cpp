// The program's catalogs as files: in the build tree beside the executable,
// and where they are installed.

#include "platform/translations.h"

#include "build_config.h"

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filefn.h>

#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The folder of the running executable, empty when the system does not say.
wxString ExecutableDir() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return wxString();
    }
    const wxString file = wxString::FromUTF8(path, static_cast<size_t>(length));
    const size_t slash = file.rfind(wxT('/'));
    return slash == wxString::npos || slash == 0 ? wxString() : file.substr(0, slash);
}

// The 32-bit number at `at`, in the catalog's byte order.
std::uint64_t Word(const unsigned char* data, std::uint64_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
        value = (value << 8) | data[at + (bigEndian ? i : 3 - i)];
    }
    return value;
}

// Whether the catalog is stored with its most significant bytes first.
bool IsBigEndian(const unsigned char* data) {
    return Word(data, 0, false) != 0x950412de;
}

// Whether `data` is a whole compiled catalog: its header, and every original
// and translated text inside the data and ended by a NUL, as the toolkit
// takes them to be without looking (a cut or damaged file would make it read
// outside the data or crash).
bool IsWholeCatalog(const unsigned char* data, std::uint64_t size) {
    if (size < 28) {
        return false;
    }
    const bool bigEndian = IsBigEndian(data);
    if (bigEndian && Word(data, 0, true) != 0x950412de) {
        return false;
    }
    const std::uint64_t count = Word(data, 8, bigEndian);
    // The first entry is the header, which the toolkit reads unchecked.
    if (count == 0 || count > size / 8) {
        return false;
    }
    for (const std::uint64_t table : {Word(data, 12, bigEndian), Word(data, 16, bigEndian)}) {
        if (table + count * 8 > size) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t textLength = Word(data, table + i * 8, bigEndian);
            const std::uint64_t offset = Word(data, table + i * 8 + 4, bigEndian);
            if (offset + textLength >= size || data[offset + textLength] != 0) {
                return false;
            }
        }
    }
    return true;
}

// The toolkit reads a catalog's plural rule (the "Plural-Forms:" line of its
// header, the first entry's translation) with a parser that calls itself once
// more for every "(", "?", "&&" and "||", and evaluates and frees the tree it
// builds the same way: a rule nested deeply enough overflows the stack. The
// rules of real languages stay far below these bounds (Breton's, among the longest,
// is under 350 characters with 25 of those marks).
constexpr std::size_t kMaxPluralRule = 1000;
constexpr std::size_t kMaxPluralNesting = 100;

// Whether every plural rule in the header of the whole catalog `data` is
// within the bounds.
bool HasModestPluralRule(const unsigned char* data) {
    const bool bigEndian = IsBigEndian(data);
    const std::uint64_t translations = Word(data, 16, bigEndian);
    const char* header =
        reinterpret_cast<const char*>(data + Word(data, translations + 4, bigEndian));
    const char* const key = "Plural-Forms:";
    for (const char* rule = std::strstr(header, key); rule != nullptr;
         rule = std::strstr(rule, key)) {
        rule += std::strlen(key);
        const char* end = std::strchr(rule, '\n');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - rule) : std::strlen(rule);
        if (length > kMaxPluralRule) {
            return false;
        }
        std::size_t nesting = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = rule[i];
            if (c == '(' || c == '?') {
                ++nesting;
            } else if ((c == '&' || c == '|') && i + 1 < length && rule[i + 1] == c) {
                ++nesting;
                ++i;
            }
        }
        if (nesting > kMaxPluralNesting) {
            return false;
        }
    }
    return true;
}

// The catalog in `file`, read once, or null when it cannot be read, is not
// whole or has a plural rule beyond the bounds.
wxMsgCatalog* ReadCatalog(const wxString& file, const wxString& domain) {
    wxFile in;
    if (!wxFileExists(file) || !in.Open(file)) {
        return nullptr;
    }
    const wxFileOffset length = in.Length();
    if (length < 0 || length > (wxFileOffset{1} << 30)) {
        return nullptr;
    }
    wxCharBuffer data(static_cast<std::size_t>(length));
    if (in.Read(data.data(), data.length()) != static_cast<ssize_t>(data.length()) ||
        !IsWholeCatalog(reinterpret_cast<const unsigned char*>(data.data()), data.length()) ||
        !HasModestPluralRule(reinterpret_cast<const unsigned char*>(data.data()))) {
        return nullptr;
    }
    return wxMsgCatalog::CreateFromData(data, domain);
}

class CatalogFiles : public wxTranslationsLoader {
public:
    explicit CatalogFiles(std::vector<wxString> dirs) : m_dirs(std::move(dirs)) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        for (const wxString& dir : Dirs(domain)) {
            // A damaged file is left out, and the next folder is tried.
            if (wxMsgCatalog* catalog = ReadCatalog(CatalogFile(dir, domain, lang), domain)) {
                return catalog;
            }
        }
        return nullptr;
    }

    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString languages;
        for (const wxString& dir : Dirs(domain)) {
            wxDir folder;
            if (!wxDirExists(dir) || !folder.Open(dir)) {
                continue;
            }
            wxString lang;
            for (bool more = folder.GetFirst(&lang, wxEmptyString, wxDIR_DIRS); more;
                 more = folder.GetNext(&lang)) {
                if (wxFileExists(CatalogFile(dir, domain, lang)) &&
                    languages.Index(lang) == wxNOT_FOUND) {
                    languages.push_back(lang);
                }
            }
        }
        return languages;
    }

private:
    // The C library's own catalog (its error texts) is where the C library
    // keeps it; the program's are in the folders given.
    std::vector<wxString> Dirs(const wxString& domain) const {
        if (domain != wxT("libc")) {
            return m_dirs;
        }
        const char* dir = bindtextdomain("libc", nullptr);
        return dir != nullptr ? std::vector<wxString>{wxString::FromUTF8(dir)}
                              : std::vector<wxString>();
    }

    static wxString CatalogFile(const wxString& dir, const wxString& domain, const wxString& lang) {
        return dir + wxT("/") + lang + wxT("/LC_MESSAGES/") + domain + wxT(".mo");
    }

    std::vector<wxString> m_dirs;
};

} // namespace

wxTranslationsLoader* NewCatalogLoader(const wxString& firstDir) {
    std::vector<wxString> dirs;
    if (!firstDir.empty()) {
        dirs.push_back(firstDir);
    }
    const wxString exeDir = ExecutableDir();
    if (!exeDir.empty()) {
        // The build tree keeps its catalogs in locale/ beside the programs;
        // an installed program finds share/locale beside its bin/.
        dirs.push_back(exeDir + wxT("/locale"));
        dirs.push_back(exeDir + wxT("/../share/locale"));
    }
    dirs.push_back(wxString::FromUTF8(VELMOR_LOCALE_DIR));
    return new CatalogFiles(std::move(dirs));
}

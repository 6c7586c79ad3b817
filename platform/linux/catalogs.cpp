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

// Whether `data` is a whole compiled catalog: its header, and every original
// and translated text inside the data and ended by a NUL, as the toolkit
// takes them to be without looking (a cut or damaged file would make it read
// outside the data or crash).
bool IsWholeCatalog(const unsigned char* data, std::uint64_t size) {
    const auto word = [data](std::uint64_t at, bool bigEndian) -> std::uint64_t {
        std::uint32_t value = 0;
        for (std::uint64_t i = 0; i < 4; ++i) {
            value = (value << 8) | data[at + (bigEndian ? i : 3 - i)];
        }
        return value;
    };
    if (size < 28) {
        return false;
    }
    const bool bigEndian = word(0, false) != 0x950412de;
    if (bigEndian && word(0, true) != 0x950412de) {
        return false;
    }
    const std::uint64_t count = word(8, bigEndian);
    // The first entry is the header, which the toolkit reads unchecked.
    if (count == 0 || count > size / 8) {
        return false;
    }
    for (const std::uint64_t table : {word(12, bigEndian), word(16, bigEndian)}) {
        if (table + count * 8 > size) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t textLength = word(table + i * 8, bigEndian);
            const std::uint64_t offset = word(table + i * 8 + 4, bigEndian);
            if (offset + textLength >= size || data[offset + textLength] != 0) {
                return false;
            }
        }
    }
    return true;
}

// The catalog in `file`, read once, or null when it cannot be read or is
// not whole.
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
        !IsWholeCatalog(reinterpret_cast<const unsigned char*>(data.data()), data.length())) {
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

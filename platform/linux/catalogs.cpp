// The program's catalogs as files: in the build tree beside the executable,
// and where they are installed.

#include "platform/translations.h"

#include "build_config.h"
#include "platform/catalog_format.h"
#include "platform/compiled_catalog.h"

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/fontmap.h>
#include <wx/intl.h>

#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>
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

// The catalog in `file`, read once, or nothing when it cannot be read, is not
// whole or has a plural rule beyond the bounds.
std::string ReadCatalog(const wxString& file) {
    wxFile in;
    if (!wxFileExists(file) || !in.Open(file)) {
        return std::string();
    }
    const wxFileOffset length = in.Length();
    if (length < 0 || length > (wxFileOffset{1} << 30)) {
        return std::string();
    }
    std::string data(static_cast<std::size_t>(length), '\0');
    if (in.Read(&data[0], data.size()) != static_cast<ssize_t>(data.size()) ||
        !IsWholeCatalog(reinterpret_cast<const unsigned char*>(data.data()), data.size()) ||
        !HasModestPluralRule(reinterpret_cast<const unsigned char*>(data.data()))) {
        return std::string();
    }
    return data;
}

class CatalogFiles : public wxTranslationsLoader {
public:
    explicit CatalogFiles(std::vector<wxString> dirs) : m_dirs(std::move(dirs)) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        const std::string data = FirstWholeCatalog(domain, lang);
        return data.empty() ? nullptr : ToolkitCatalog(data, domain);
    }

    // The program's catalog in `lang`, the file the toolkit would load for
    // it, opened to be read in place; null where the toolkit must read it.
    const CompiledCatalog* OpenInPlace(const wxString& lang) {
        // The names the toolkit asks its loader for, in its order: the
        // language with the system's character set, the language, and the
        // language without its region.
        std::vector<wxString> names;
        const wxFontEncoding encoding = wxLocale::GetSystemEncoding();
        if (encoding != wxFONTENCODING_SYSTEM) {
            names.push_back(lang + wxT(".") + wxFontMapperBase::GetEncodingName(encoding));
        }
        names.push_back(lang);
        const wxString base = lang.BeforeFirst(wxT('_'));
        if (base != lang) {
            names.push_back(base);
        }
        for (const wxString& name : names) {
            std::string data = FirstWholeCatalog(kCatalogDomain, name);
            if (!data.empty()) {
                m_inPlace = CompiledCatalog::Open(std::move(data), kCatalogDomain);
                return m_inPlace.get();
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

    // The first of the folders' catalogs that is whole; a damaged file is
    // left out, and the next folder is tried.
    std::string FirstWholeCatalog(const wxString& domain, const wxString& lang) const {
        for (const wxString& dir : Dirs(domain)) {
            std::string data = ReadCatalog(CatalogFile(dir, domain, lang));
            if (!data.empty()) {
                return data;
            }
        }
        return std::string();
    }

    std::vector<wxString> m_dirs;
    // Lives as long as the translations that own this loader.
    std::unique_ptr<CompiledCatalog> m_inPlace;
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

const CompiledCatalog* OpenCatalogInPlace(wxTranslationsLoader& loader, const wxString& lang) {
    CatalogFiles* files = dynamic_cast<CatalogFiles*>(&loader);
    return files != nullptr ? files->OpenInPlace(lang) : nullptr;
}

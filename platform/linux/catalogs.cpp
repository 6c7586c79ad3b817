// The program's catalogs as files: in the build tree beside the executable,
// and where they are installed.

#include "platform/translations.h"

#include "build_config.h"

#include <wx/dir.h>
#include <wx/filefn.h>

#include <libintl.h>
#include <unistd.h>

#include <climits>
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

class CatalogFiles : public wxTranslationsLoader {
public:
    explicit CatalogFiles(std::vector<wxString> dirs) : m_dirs(std::move(dirs)) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        for (const wxString& dir : Dirs(domain)) {
            const wxString file = CatalogFile(dir, domain, lang);
            if (wxFileExists(file)) {
                // A damaged file is reported by the toolkit and the next
                // folder is tried.
                if (wxMsgCatalog* catalog = wxMsgCatalog::CreateFromFile(file, domain)) {
                    return catalog;
                }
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

// Microsoft Active Accessibility through the toolkit's wxAccessible.

#include "platform/accessibility.h"

#include <wx/access.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <windows.h>

namespace {

// EVENT_OBJECT_LIVEREGIONCHANGED (Windows 8 and later), which older headers
// leave out.
constexpr DWORD kLiveRegionChanged = 0x8019;

class LinkAccessible : public wxWindowAccessible {
public:
    LinkAccessible(wxWindow* window, const wxString& name)
        : wxWindowAccessible(window), m_name(name) {}

    wxAccStatus GetName(int childId, wxString* name) override {
        if (childId != wxACC_SELF) {
            return wxACC_NOT_IMPLEMENTED;
        }
        *name = m_name;
        return wxACC_OK;
    }
    wxAccStatus GetRole(int childId, wxAccRole* role) override {
        if (childId != wxACC_SELF) {
            return wxACC_NOT_IMPLEMENTED;
        }
        *role = wxROLE_SYSTEM_LINK;
        return wxACC_OK;
    }
    wxAccStatus GetDefaultAction(int childId, wxString* action) override {
        if (childId != wxACC_SELF) {
            return wxACC_NOT_IMPLEMENTED;
        }
        *action = wxT("Open");
        return wxACC_OK;
    }

private:
    wxString m_name;
};

} // namespace

void DescribeAsLink(wxWindow* window, const wxString& name) {
    // The window owns its accessible object.
    window->SetAccessible(new LinkAccessible(window, name));
}

void NameAfter(wxWindow*, wxStaticText*) {
    // Windows names an edit control after the static text just before it.
}

void AnnounceText(wxWindow* line, const wxString& text) {
    HWND window = static_cast<HWND>(line->GetHandle());
    if (window == nullptr) {
        return;
    }
    // The edit control's value changed (MSAA readers), and the change is to
    // be read out as a live region's is (UI Automation readers).
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
    if (!text.empty()) {
        NotifyWinEvent(kLiveRegionChanged, window, OBJID_CLIENT, CHILDID_SELF);
    }
}

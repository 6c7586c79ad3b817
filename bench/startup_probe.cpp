// Linked into the start-up measurement builds only: ends the process right
// after the window's first paint, so that a run measures start-up and nothing
// else. The program proper has no such code. It writes the window's first
// text (its first heading, "Usage") on its way out, which tells the language
// the window came up in.

#include <wx/app.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <unistd.h>

namespace {

// The label of the first static text of the top window, empty if it has none.
wxString FirstText() {
    const wxWindow* top = wxTheApp->GetTopWindow();
    if (top != nullptr) {
        for (const wxWindow* child : top->GetChildren()) {
            if (const wxStaticText* text = wxDynamicCast(child, wxStaticText)) {
                return text->GetLabel();
            }
        }
    }
    return wxString();
}

class ExitAfterFirstPaint : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_PAINT && !m_painted) {
            m_painted = true;
            // After this paint and the ones queued with it have been handled.
            wxTheApp->CallAfter([] {
                // The buffer is the string's own: the string must outlive it.
                const wxString first = FirstText();
                const wxScopedCharBuffer usage = first.utf8_str();
                const bool written = write(STDOUT_FILENO, usage.data(), usage.length()) ==
                                     static_cast<ssize_t>(usage.length());
                _exit(written ? 0 : 1);
            });
        }
        return Event_Skip;
    }

private:
    bool m_painted = false;
};

struct Installer {
    Installer() { wxEvtHandler::AddFilter(new ExitAfterFirstPaint); }
} g_installer;

} // namespace

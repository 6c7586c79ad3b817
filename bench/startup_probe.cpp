// Linked into the start-up measurement builds only: ends the process right
// after the window's first paint, so that a run measures start-up and nothing
// else. The program proper has no such code. It writes the translation of
// "Usage" on its way out, which tells the language the window came up in.

#include <wx/app.h>
#include <wx/event.h>
#include <wx/translation.h>

#include <unistd.h>

namespace {

class ExitAfterFirstPaint : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_PAINT && !m_painted) {
            m_painted = true;
            // After this paint and the ones queued with it have been handled.
            wxTheApp->CallAfter([] {
                const wxScopedCharBuffer usage = wxGetTranslation("Usage").utf8_str();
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

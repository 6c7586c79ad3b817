#include "platform/entry.h"

#include <wx/window.h>

#include <glib.h>

#include <csignal>

int RunWithoutArguments(int argc, char** argv, const char* desktopId) {
    g_set_prgname(desktopId);
    char* name = argc > 0 ? argv[0] : nullptr;
    char* only[] = {name, nullptr};
    int count = name != nullptr ? 1 : 0;
    return wxEntry(count, only);
}

namespace {

wxWindow* g_closing = nullptr;

// Runs from the event loop, not in the signal handler itself.
void CloseWindow(int) {
    if (g_closing != nullptr) {
        g_closing->Close(true);
    }
}

} // namespace

void CloseOnTerminationSignals(wxWindow* window) {
    g_closing = window;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        wxTheApp->SetSignalHandler(signal, CloseWindow);
    }
}

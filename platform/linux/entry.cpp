#include "platform/entry.h"

#include <wx/app.h>
#include <wx/window.h>

#include <glib-unix.h>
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

// Runs from the main loop (GLib's signal source), not in the signal handler.
gboolean CloseWindow(gpointer window) {
    static_cast<wxWindow*>(window)->Close(true);
    // The window is deleted when the loop is next idle; with nothing else
    // happening that needs a wake-up.
    wxWakeUpIdle();
    return G_SOURCE_CONTINUE;
}

} // namespace

void CloseOnTerminationSignals(wxWindow* window) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, CloseWindow, window);
    }
}

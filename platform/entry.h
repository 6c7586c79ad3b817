// The process entry for the program's application class.
//
// On Windows it is the toolkit's own (WinMain hands its arguments to the
// toolkit, which leaves them alone). Elsewhere the program's arguments never
// reach the toolkit: GTK would act on --display, --name, --class and its other
// options before the program starts.
#pragma once

#include <wx/app.h>

class wxWindow;

#ifdef _WIN32
#define VELMOR_IMPLEMENT_APP(app) IMPLEMENT_APP(app)
#else
// Starts the toolkit with the program's name alone. GTK names the program's
// windows after `desktopId` (WM_CLASS's name on X11, the app id on Wayland),
// which is how docks match them to the desktop entry.
int RunWithoutArguments(int argc, char** argv, const char* desktopId);

#define VELMOR_IMPLEMENT_APP(app)                                                                  \
    wxIMPLEMENT_APP_NO_MAIN(app);                                                                  \
    int main(int argc, char** argv) {                                                              \
        return RunWithoutArguments(argc, argv, VELMOR_APP_ID);                                     \
    }
#endif

// Makes a request to end (SIGTERM, SIGINT, SIGHUP where there are signals)
// close the main window as its close box would, so that the program ends as
// it always does: its text taken off the clipboard, its memory wiped.
void CloseOnTerminationSignals(wxWindow* window);

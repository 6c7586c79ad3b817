#include "src/app.h"

#include "build_config.h"
#include "platform/entry.h"

#include "platform/core_dumps.h"
#include "platform/resources.h"
#include "platform/translations.h"
#include "platform/user_language.h"
#include "platform/window_place.h"
#include "src/image_panel.h"
#include "src/main_frame.h"

VELMOR_IMPLEMENT_APP(MyApp)

MyApp::MyApp() {
    // The toolkit names the program's windows after these (on X11 the class
    // of WM_CLASS comes from the display name), which is how docks match them
    // to the desktop entry.
    SetAppName(VELMOR_APP_ID);
    SetAppDisplayName(wxT("Velmor Password Encrypt"));
}

MyApp::~MyApp() {}

bool MyApp::OnInit() {
    // The password passes through this process's memory: keep it out of dumps.
    DisableCoreDumps();
    // The user's language before any text is made.
    UseUserLocaleForWindow();

    // The banner takes the logo when the frame builds it, so it comes first.
    g_logo = new wxBitmap(LoadBitmapResource("BMP_LOGO"));

    g_frame = new MyFrame;
    // Before the window shows: a request to end that comes once it is on
    // screen closes it as its close box would.
    CloseOnTerminationSignals(g_frame);
    g_frame->SetMinSize(g_frame->GetSize());
    CentreWithFrame(g_frame);
    g_frame->SetIcon(LoadIconResource("_ICO_MAIN", -1, -1));
    g_frame->Show(true);
    // GTK gives the controls the fonts set on them (the bold headings and
    // password) only as the window shows, and the window grows to fit them
    // then; a window manager's frame is known only once the window exists.
    // Before the main loop draws anything, its least size and its place
    // follow the size it shows with.
    g_frame->SetMinSize(g_frame->GetSize());
    CentreWithFrame(g_frame);
    SetTopWindow(g_frame);
    return true;
}

int MyApp::OnExit() {
    return 0;
}

wxLayoutDirection MyApp::GetLayoutDirection() const {
    // The toolkit looks the locale's language up in its table of languages,
    // which it builds whole on first use: a tenth of the window's start-up.
    // Only a locale that may be written from right to left needs the answer;
    // every other is laid out from left to right, as the toolkit's answer
    // would have it.
    return LocaleMayBeRightToLeft() ? wxApp::GetLayoutDirection() : wxLayout_LeftToRight;
}

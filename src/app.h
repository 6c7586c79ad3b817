// The application object: builds and shows the main window.
#pragma once

#include <wx/app.h>

class MyApp : public wxApp {
public:
    MyApp();
    ~MyApp() override;
    bool OnInit() override;
    int OnExit() override;
    // The direction of the user's locale, which the windows are laid out in.
    wxLayoutDirection GetLayoutDirection() const override;
};

DECLARE_APP(MyApp)

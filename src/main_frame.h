// The main window: the logo banner, the usage text, the password field, the
// protected string and the button that copies it.
#pragma once

#include <wx/frame.h>
#include <wx/textctrl.h>

enum {
    ID_LOGO = 1,
    ID_PASSWORD = 2,
    ID_ENCRYPTED = 3,
    ID_COPY = 4,
};

class MyFrame : public wxFrame {
public:
    MyFrame();
    ~MyFrame() override;

private:
    void OnPasswordText(wxCommandEvent& event);
    void OnCopyToClipboard(wxCommandEvent& event);
    void OnLogoClick(wxMouseEvent& event);

    wxTextCtrl* m_password;
    wxTextCtrl* m_encrypted;

    DECLARE_EVENT_TABLE()
};

// The main window, once start-up has created it.
extern MyFrame* g_frame;

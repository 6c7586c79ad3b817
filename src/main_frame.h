// The main window: the logo banner, the usage text, the password field, the
// protected string, a line that says what the user must know, and the button
// that copies the string.
#pragma once

#include "platform/problem.h"
#include "src/control_ids.h"

#include <wx/button.h>
#include <wx/containr.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <vector>

// The frame moves the keyboard focus between its controls itself (Tab and
// Shift+Tab), as a panel would: its controls stand on it directly.
class MyFrame : public wxNavigationEnabled<wxFrame> {
public:
    MyFrame();
    ~MyFrame() override;

    // How long the confirmation of a copy stays, in milliseconds.
    static constexpr int kCopiedMessageMs = 4000;

private:
    void OnPasswordText(wxCommandEvent& event);
    void OnInsertionRefused(wxCommandEvent& event);
    void OnCopyToClipboard(wxCommandEvent& event);
    void OnLogoClick(wxMouseEvent& event);
    void OnLogoKey(wxKeyEvent& event);
    void OnMessageTimer(wxTimerEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnCloseKey(wxCommandEvent& event);

    // Shows `text` in the message line and has screen readers read it out;
    // empty text leaves the line blank.
    void ShowMessage(const wxString& text);
    void OpenHomePage();

    wxTextCtrl* m_password;
    wxTextCtrl* m_encrypted;
    wxTextCtrl* m_message;
    wxButton* m_copy;
    wxTimer m_messageTimer;
    // What the message line says about the current password (a failure or
    // characters that change), shown again after a passing confirmation.
    wxString m_passwordMessage;

    DECLARE_EVENT_TABLE()
};

// `reason` as the message line shows it: the reason first, each file it
// names written by its last part, then each file's path in full on a line of
// its own, the home folder as "~" (in a command to copy too, outside the
// quotes, where the shell reads it).
wxString ReasonFirst(const Problem& reason, const std::string& home);

// The main window, once start-up has created it.
extern MyFrame* g_frame;

#include "main_frame.h"

#include "build_config.h"
#include "clipboard.h"
#include "image_panel.h"
#include "password_encoder.h"
#include "secure_bytes.h"
#include "shell.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

MyFrame* g_frame = nullptr;

namespace {

// A heading of the column: its text in the bold font, with a 10-pixel border.
void AddHeading(wxWindow* parent, wxSizer* column, const wxString& label, const wxFont& bold) {
    wxStaticText* heading = new wxStaticText(parent, wxID_STATIC, label, wxDefaultPosition,
                                             wxDefaultSize, 0, wxT("staticText"));
    heading->SetFont(bold);
    column->Add(heading, 0, wxALL, 10);
}

} // namespace

BEGIN_EVENT_TABLE(MyFrame, wxFrame)
EVT_BUTTON(ID_COPY, MyFrame::OnCopyToClipboard)
EVT_TEXT(ID_PASSWORD, MyFrame::OnPasswordText)
END_EVENT_TABLE()

MyFrame::MyFrame()
    : wxFrame(nullptr, wxID_ANY, wxT("Velmor Password Encrypt"), wxDefaultPosition,
              wxSize(500, 400), wxCAPTION | wxCLIP_CHILDREN | wxCLOSE_BOX | wxSYSTEM_MENU,
              wxT("frame")) {
    wxFont bold(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                wxEmptyString, wxFONTENCODING_DEFAULT);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);

    wxImagePanel* banner = new wxImagePanel(this);
    column->Add(banner, 0, wxEXPAND, 0);
    banner->Connect(wxID_ANY, wxID_ANY, wxEVT_LEFT_DOWN, wxMouseEventHandler(MyFrame::OnLogoClick),
                    nullptr, this);
    banner->SetCursor(wxCursor(wxCURSOR_HAND));

    AddHeading(this, column, wxT("Usage"), bold);

    wxStaticText* usage =
        new wxStaticText(this, wxID_STATIC,
                         wxT("1) Enter your password (it will be encrypted as you type)\r\n"
                             "2) Use the encrypted string to adjust your profile.con"),
                         wxDefaultPosition, wxDefaultSize, 0, wxT("staticText"));
    column->Add(usage, 0, wxLEFT | wxRIGHT, 20);

    AddHeading(this, column, wxT("Password"), bold);

    m_password = new wxTextCtrl(this, ID_PASSWORD, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PASSWORD, wxDefaultValidator, wxT("text"));
    m_password->SetFont(bold);
    column->Add(m_password, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);

    AddHeading(this, column, wxT("Encrypted"), bold);

    // The protected string is one long word of hex digits. Wrapping it at any
    // character shows it exactly as word wrapping would, but GTK's word-first
    // wrapping re-measures the whole word on every change and grows with the
    // square of its length; character wrapping stays linear. Windows' edit
    // control ignores this style.
    m_encrypted = new wxTextCtrl(this, ID_ENCRYPTED, wxEmptyString, wxDefaultPosition,
                                 wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_CHARWRAP,
                                 wxDefaultValidator, wxT("text"));
    m_encrypted->SetMinSize(wxSize(400, 100));
    m_encrypted->SetBackgroundColour(GetBackgroundColour());
    column->Add(m_encrypted, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);

    column->Add(10, 10, 0, 0, 0);

    wxButton* copy =
        new wxButton(this, ID_COPY, wxT("Copy Encrypted Password to Clipboard"), wxDefaultPosition,
                     wxDefaultSize, 0, wxDefaultValidator, wxT("button"));
    column->Add(copy, 0, wxALL, 10);

    SetSizer(column, true);
    column->Fit(this);
}

MyFrame::~MyFrame() {
    // Text another program copied after ours must outlive this program.
    ForgetLostClipboard();
    if (g_logo != nullptr) {
        delete g_logo;
        g_logo = nullptr;
    }
}

void MyFrame::OnPasswordText(wxCommandEvent&) {
    wxString password = m_password->GetValue();
    if (password.empty()) {
        m_encrypted->SetValue(wxEmptyString);
        return;
    }
    wxString encrypted;
    m_encrypted->SetValue(EncryptPassword(password, encrypted));
    WipeString(password);
}

void MyFrame::OnCopyToClipboard(wxCommandEvent&) {
    if (!wxTheClipboard->Open()) {
        return;
    }
    // The clipboard owns the data object from here on.
    wxTheClipboard->SetData(new wxTextDataObject(m_encrypted->GetValue()));
    wxTheClipboard->Close();
}

void MyFrame::OnLogoClick(wxMouseEvent&) {
    ShellExecuteA(nullptr, "open", VELMOR_HOME_PAGE, nullptr, nullptr, SW_SHOW);
}

// A floor for start-up: a wxWidgets frame with the same controls, fonts and
// sizer as the program's window, and none of the program's code.

#include <wx/wx.h>

class BareApp : public wxApp {
public:
    bool OnInit() override {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Velmor Password Encrypt",
                                     wxDefaultPosition, wxSize(500, 400),
                                     wxCAPTION | wxCLIP_CHILDREN | wxCLOSE_BOX | wxSYSTEM_MENU);
        wxFont bold(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
        frame->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
        wxPanel* banner = new wxPanel(frame, 1);
        banner->SetMinSize(wxSize(500, 120));
        column->Add(banner, 0, wxEXPAND, 0);
        for (const char* label :
             {"Usage", "1) Enter your password\r\n2) Use the string", "Password"}) {
            wxStaticText* text = new wxStaticText(frame, wxID_STATIC, label);
            column->Add(text, 0, wxALL, 10);
        }
        wxTextCtrl* password =
            new wxTextCtrl(frame, 2, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
        password->SetFont(bold);
        column->Add(password, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
        column->Add(new wxStaticText(frame, wxID_STATIC, "Encrypted"), 0, wxALL, 10);
        wxTextCtrl* output = new wxTextCtrl(frame, 3, "", wxDefaultPosition, wxDefaultSize,
                                            wxTE_MULTILINE | wxTE_READONLY | wxTE_CHARWRAP);
        output->SetMinSize(wxSize(400, 100));
        column->Add(output, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
        column->Add(10, 10);
        column->Add(new wxButton(frame, 4, "Copy Encrypted Password to Clipboard"), 0, wxALL, 10);
        frame->SetSizer(column);
        column->Fit(frame);
        frame->Centre();
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(BareApp);

// A floor for start-up: a wxWidgets frame with the same controls, fonts, texts
// and sizer as the program's window, drawn the same way, and none of the
// program's code. The banner draws a bitmap of the logo's size with a mask,
// made here rather than decoded from the program's resources; the program's
// own extras (the icon, the output's exact drawing, the names for screen
// readers) are left out, so that they count against the program.

#include <wx/dcclient.h>
#include <wx/wx.h>

class BareApp : public wxApp {
public:
    bool OnInit() override {
        wxFrame* frame = new wxFrame(
            nullptr, wxID_ANY, "Velmor Password Encrypt", wxDefaultPosition, wxSize(500, 400),
            wxCAPTION | wxCLIP_CHILDREN | wxCLOSE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL);
        wxFont bold(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
        frame->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);

        // The logo's size, light grey (its transparent colour) around a band.
        wxImage image(500, 120);
        image.SetRGB(wxRect(0, 0, 500, 120), 192, 192, 192);
        image.SetRGB(wxRect(40, 30, 420, 60), 20, 60, 120);
        image.SetMaskColour(192, 192, 192);
        m_logo = wxBitmap(image);
        wxPanel* banner = new wxPanel(frame, 1, wxDefaultPosition, wxDefaultSize,
                                      wxTAB_TRAVERSAL | wxNO_BORDER | wxWANTS_CHARS);
        banner->SetMinSize(m_logo.GetSize());
        banner->SetDoubleBuffered(true);
        banner->Bind(wxEVT_PAINT, [this, banner](wxPaintEvent&) {
            wxPaintDC dc(banner);
            dc.DrawBitmap(m_logo, 0, 0, true);
        });
        column->Add(banner, 0, wxEXPAND, 0);

        auto heading = [&](const char* label) {
            wxStaticText* text = new wxStaticText(frame, wxID_STATIC, label);
            text->SetFont(bold);
            column->Add(text, 0, wxALL, 10);
        };
        heading("Usage");
        column->Add(new wxStaticText(frame, wxID_STATIC,
                                     "1) Enter your password (it will be encrypted as you "
                                     "type)\r\n2) Use the encrypted string to adjust your "
                                     "profile.con"),
                    0, wxLEFT | wxRIGHT, 20);
        heading("Password");
        wxTextCtrl* password =
            new wxTextCtrl(frame, 2, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
        password->SetFont(bold);
        column->Add(password, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
        heading("Encrypted");
        wxTextCtrl* output = new wxTextCtrl(frame, 3, "", wxDefaultPosition, wxDefaultSize,
                                            wxTE_MULTILINE | wxTE_READONLY | wxTE_CHARWRAP);
        output->SetMinSize(wxSize(400, 100));
        output->SetBackgroundColour(frame->GetBackgroundColour());
        column->Add(output, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
        wxTextCtrl* message = new wxTextCtrl(frame, 5, "", wxDefaultPosition, wxDefaultSize,
                                             wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
        message->SetBackgroundColour(frame->GetBackgroundColour());
        message->SetMinSize(wxSize(400, 2 * message->GetCharHeight() + 2));
        column->Add(message, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
        column->Add(10, 10);
        wxButton* copy = new wxButton(frame, 4, "Copy Encrypted Password to Clipboard");
        copy->Disable();
        column->Add(copy, 0, wxALL, 10);
        frame->SetSizer(column);
        column->Fit(frame);
        frame->Centre();
        frame->Show();
        return true;
    }

private:
    wxBitmap m_logo;
};

wxIMPLEMENT_APP(BareApp);

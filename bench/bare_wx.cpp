// A floor for start-up: a wxWidgets frame with the same controls, fonts, texts
// and sizer as the program's window, drawn the same way, and none of the
// program's code. The banner draws a bitmap of the logo's size with a mask,
// made here rather than decoded from the program's resources; the program's
// own extras (the icon, the output's exact drawing, the names for screen
// readers) are left out, so that they count against the program.
// In another language it shows what the program shows, in the same locale:
// every category set from the environment (GTK's own texts follow it) but the
// character type, which stays as it was (Pango picks its fonts by it), and
// the window's texts as the program's catalogs translate them, written in
// when it is built (bare_texts.h), so that no catalog is read.

#include "bare_texts.h"

#include <wx/dcclient.h>
#include <wx/uilocale.h>
#include <wx/wx.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// The window's texts, in the order of BareTexts.cmake's list.
enum Text { kUsage, kStepOne, kStepTwo, kPassword, kEncrypted, kCopy };

// The texts in the language of the messages' locale, English when there is
// no catalog for it.
const BareTexts& TextsForLocale() {
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    const std::string language =
        locale != nullptr ? std::string(locale, std::strcspn(locale, "_.@")) : std::string();
    for (const BareTexts& texts : kBareTexts) {
        if (language == texts.language) {
            return texts;
        }
    }
    return kBareTexts[0];
}

} // namespace

class BareApp : public wxApp {
public:
    bool OnInit() override {
        const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
        wxUILocale::UseDefault();
        std::setlocale(LC_CTYPE, ctype.c_str());
        const BareTexts& texts = TextsForLocale();
        const auto text = [&texts](Text which) { return wxString::FromUTF8(texts.texts[which]); };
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

        auto heading = [&](const wxString& label) {
            wxStaticText* text = new wxStaticText(frame, wxID_STATIC, label);
            text->SetFont(bold);
            column->Add(text, 0, wxALL, 10);
        };
        heading(text(kUsage));
        column->Add(
            new wxStaticText(frame, wxID_STATIC, text(kStepOne) + wxT("\r\n") + text(kStepTwo)), 0,
            wxLEFT | wxRIGHT, 20);
        heading(text(kPassword));
        wxTextCtrl* password =
            new wxTextCtrl(frame, 2, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
        password->SetFont(bold);
        column->Add(password, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
        heading(text(kEncrypted));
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
        wxButton* copy = new wxButton(frame, 4, text(kCopy));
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

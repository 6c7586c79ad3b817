#include "src/main_frame.h"

#include "build_config.h"
#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/messages.h"
#include "platform/secure_bytes.h"
#include "platform/shell.h"
#include "platform/text_display.h"
#include "platform/text_entry.h"
#include "src/image_panel.h"
#include "src/password_encoder.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

MyFrame* g_frame = nullptr;

namespace {

// A heading of the column: its text in the bold font, with a 10-pixel border.
wxStaticText* AddHeading(wxWindow* parent, wxSizer* column, const wxString& label,
                         const wxFont& bold) {
    wxStaticText* heading = new wxStaticText(parent, wxID_STATIC, label, wxDefaultPosition,
                                             wxDefaultSize, 0, wxT("staticText"));
    heading->SetFont(bold);
    column->Add(heading, 0, wxALL, 10);
    return heading;
}

// The text up to the first line end. Pastes keep only their own first line
// before they reach the field (KeepFirstLineOfInsertions); a line end that
// gets there another way is not part of a password either.
wxString FirstLine(const wxString& text) {
    const size_t end = text.find_first_of(wxT("\r\n"));
    return end == wxString::npos ? text : text.substr(0, end);
}

// `path` with the home folder written as "~" (as the shell reads it when
// `quote`: "~/" and the rest in single quotes).
std::string WithTilde(const std::string& path, std::string home, bool quote) {
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    const bool known = !home.empty() && home != "/";
    if (known && path.compare(0, home.size() + 1, home + "/") == 0) {
        const std::string rest = path.substr(home.size() + 1);
        return "~/" + (quote ? ShellQuoted(rest) : rest);
    }
    if (known && path == home) {
        return "~";
    }
    return quote ? ShellQuoted(path) : path;
}

// The last part of a path, as a sentence names a file.
std::string LastPart(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

} // namespace

wxString ReasonFirst(const Problem& reason, const std::string& home) {
    Problem::Style style;
    style.inSentence = [](const std::string& path) { return VisiblePath(LastPart(path)); };
    style.inFix = [&home](const std::string& path) { return WithTilde(path, home, true); };
    wxString shown = MessageText(reason.Text(style));
    for (const std::string& path : reason.Paths()) {
        shown += wxT("\n") + MessageText(VisiblePath(WithTilde(path, home, false)));
    }
    return shown;
}

namespace {

// Why the output is empty, with the reason the system or the key store gave:
// the reason first, the files it names after it, the home folder as "~".
wxString NoProtectedString(const Problem& why) {
    const char* home = std::getenv("HOME");
    // TRANSLATORS: %s is the reason, as the system or the key store words it.
    return FillText(_("No protected string: %s"), {ReasonFirst(why, home != nullptr ? home : "")});
}

} // namespace

BEGIN_EVENT_TABLE(MyFrame, wxFrame)
EVT_BUTTON(ID_COPY, MyFrame::OnCopyToClipboard)
EVT_TEXT(ID_PASSWORD, MyFrame::OnPasswordText)
EVT_COMMAND(ID_PASSWORD, EVT_INSERTION_REFUSED, MyFrame::OnInsertionRefused)
EVT_TIMER(ID_MESSAGE_TIMER, MyFrame::OnMessageTimer)
EVT_CHAR_HOOK(MyFrame::OnCharHook)
EVT_MENU(wxID_CLOSE, MyFrame::OnCloseKey)
EVT_MENU(wxID_EXIT, MyFrame::OnCloseKey)
END_EVENT_TABLE()

MyFrame::MyFrame() : m_messageTimer(this, ID_MESSAGE_TIMER) {
    // Tab traversal: without it Windows sends the frame no Tab keys to move
    // the focus with.
    Create(nullptr, wxID_ANY, wxT("Velmor Password Encrypt"), wxDefaultPosition, wxSize(500, 400),
           wxCAPTION | wxCLIP_CHILDREN | wxCLOSE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL,
           wxT("frame"));
    wxFont bold(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                wxEmptyString, wxFONTENCODING_DEFAULT);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    // Ctrl+W and Ctrl+Q close the window, as in GNOME's small applications,
    // whichever control has the focus: the keys act before any control
    // takes them as typing.
    wxAcceleratorEntry closeKeys[] = {{wxACCEL_CTRL, 'W', wxID_CLOSE},
                                      {wxACCEL_CTRL, 'Q', wxID_EXIT}};
    SetAcceleratorTable(wxAcceleratorTable(WXSIZEOF(closeKeys), closeKeys));

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);

    wxImagePanel* banner = new wxImagePanel(this);
    column->Add(banner, 0, wxEXPAND, 0);
    banner->Connect(wxID_ANY, wxID_ANY, wxEVT_LEFT_DOWN, wxMouseEventHandler(MyFrame::OnLogoClick),
                    nullptr, this);
    banner->SetCursor(wxCursor(wxCURSOR_HAND));
    // The banner is a link for the keyboard too: Enter opens the page, and
    // what is typed while it has the focus (Space too) goes to the password.
    banner->Connect(wxID_ANY, wxID_ANY, wxEVT_CHAR, wxKeyEventHandler(MyFrame::OnLogoKey), nullptr,
                    this);
    banner->SetToolTip(VELMOR_HOME_PAGE);
    DescribeAsLink(banner, _("Velmor home page"));

    AddHeading(this, column, _("Usage"), bold);

    wxStaticText* usage = new wxStaticText(
        this, wxID_STATIC,
        _("1) Enter your password (it will be encrypted as you type)") + wxT("\r\n") +
            _("2) Use the encrypted string to adjust your profile.con"),
        wxDefaultPosition, wxDefaultSize, 0, wxT("staticText"));
    column->Add(usage, 0, wxLEFT | wxRIGHT, 20);

    wxStaticText* passwordHeading = AddHeading(this, column, _("Password"), bold);
    m_password = new wxTextCtrl(this, ID_PASSWORD, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PASSWORD, wxDefaultValidator, wxT("text"));
    NameAfter(m_password, passwordHeading);
    // A paste with a line break keeps its first line and the rest of the field.
    KeepFirstLineOfInsertions(m_password);
    m_password->SetFont(bold);
    column->Add(m_password, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);

    wxStaticText* encryptedHeading = AddHeading(this, column, _("Encrypted"), bold);

    // The protected string is one long word of hex digits. Wrapping it at any
    // character shows it exactly as word wrapping would, but GTK's word-first
    // wrapping re-measures the whole word on every change and grows with the
    // square of its length; character wrapping stays linear. Windows' edit
    // control ignores this style.
    m_encrypted = new wxTextCtrl(this, ID_ENCRYPTED, wxEmptyString, wxDefaultPosition,
                                 wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_CHARWRAP,
                                 wxDefaultValidator, wxT("text"));
    // What is drawn is the string and nothing else (GTK would draw a hyphen at
    // lines broken after a letter), and all of it can be scrolled to.
    ShowTextExactly(m_encrypted);
    m_encrypted->SetMinSize(wxSize(400, 100));
    m_encrypted->SetBackgroundColour(GetBackgroundColour());
    NameAfter(m_encrypted, encryptedHeading);
    column->Add(m_encrypted, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);

    // What the user must know about the string: why there is none, which
    // characters will not survive, that a copy worked. Room for two lines is
    // kept from the start, so that the fixed-size window never has to grow;
    // a longer text scrolls, and all of it can be reached with the keyboard.
    m_message = new wxTextCtrl(this, ID_MESSAGE, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE, wxDefaultValidator,
                               wxT("message"));
    m_message->SetBackgroundColour(GetBackgroundColour());
    ShowTextExactly(m_message);
    m_message->SetMinSize(wxSize(400, 2 * m_message->GetCharHeight() + 2));
    column->Add(m_message, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);

    column->Add(10, 10, 0, 0, 0);

    m_copy = new wxButton(this, ID_COPY, _("Copy Encrypted Password to Clipboard"),
                          wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, wxT("button"));
    // Nothing to copy until there is a string.
    m_copy->Disable();
    column->Add(m_copy, 0, wxALL, 10);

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
    if (password.find_first_of(wxT("\r\n")) != wxString::npos) {
        wxString first = FirstLine(password);
        WipeString(password);
        password = first;
        WipeString(first);
        // Raises no second change: this one goes on with the first line.
        m_password->ChangeValue(password);
        m_password->SetInsertionPointEnd();
    }
    m_messageTimer.Stop();
    if (password.empty()) {
        m_encrypted->SetValue(wxEmptyString);
        m_copy->Disable();
        m_passwordMessage.clear();
        ShowMessage(wxEmptyString);
        return;
    }
    wxString encrypted;
    try {
        EncryptPassword(password, encrypted);
        m_passwordMessage = encrypted.empty() ? NoProtectedString(ProtectionFailure())
                                              : DescribeCharactersChanged(password);
    } catch (const std::exception& error) {
        // The system cannot convert to the code page at all.
        encrypted.clear();
        m_passwordMessage = NoProtectedString(Problem::Words(error.what()));
    }
    WipeString(password);
    m_encrypted->SetValue(encrypted);
    m_copy->Enable(!encrypted.empty());
    ShowMessage(m_passwordMessage);
}

void MyFrame::OnInsertionRefused(wxCommandEvent&) {
    // Said until the password next changes.
    m_messageTimer.Stop();
    ShowMessage(_("The pasted text is too long for the password field; nothing was pasted."));
}

void MyFrame::OnCopyToClipboard(wxCommandEvent&) {
    const wxString text = m_encrypted->GetValue();
    if (text.empty()) {
        return; // nothing to copy: what the clipboard holds stays
    }
    if (CopyWhereTheToolkitCannot(text)) {
        ShowMessage(_("Copied to the clipboard."));
        m_messageTimer.StartOnce(kCopiedMessageMs);
        return;
    }
    if (!wxTheClipboard->Open()) {
        ShowMessage(_("The clipboard could not be opened; nothing was copied."));
        return;
    }
    // The clipboard owns the data object from here on.
    const bool copied = wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    ShowMessage(copied ? _("Copied to the clipboard.")
                       : _("The string could not be put on the clipboard."));
    m_messageTimer.StartOnce(kCopiedMessageMs);
}

void MyFrame::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    // Tab and Shift+Tab move through the controls the same way everywhere,
    // whichever of them has the focus.
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == nullptr || wxGetTopLevelParent(focus) != this) {
        event.Skip();
        return;
    }
    focus->Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                      : wxNavigationKeyEvent::IsForward);
}

void MyFrame::OnCloseKey(wxCommandEvent&) {
    // The way the close box goes: the same close event.
    Close();
}

void MyFrame::OnMessageTimer(wxTimerEvent&) {
    ShowMessage(m_passwordMessage);
}

void MyFrame::ShowMessage(const wxString& text) {
    if (m_message->GetValue() == text) {
        return;
    }
    m_message->ChangeValue(text);
    m_message->ShowPosition(0);
    AnnounceText(m_message, text);
}

void MyFrame::OnLogoClick(wxMouseEvent&) {
    OpenHomePage();
}

void MyFrame::OnLogoKey(wxKeyEvent& event) {
    wxWindow* banner = static_cast<wxWindow*>(event.GetEventObject());
    // Keys queued for the banner before the focus moved on may still arrive
    // here afterwards: only a key that comes while the banner has the focus
    // acts on the banner.
    const bool focused = wxWindow::FindFocus() == banner;
    const int key = event.GetKeyCode();
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        // A link opens with Enter, and only when it has the focus: an Enter
        // after typing belongs to the password field, which has no use for it.
        if (focused) {
            OpenHomePage();
        }
        return;
    }
    if (key == WXK_TAB && !event.ControlDown() && !event.AltDown()) {
        // The banner takes every key, so it passes the focus on itself; a
        // Tab that arrives late moves on from where the focus is by then.
        wxWindow* from = focused ? banner : wxWindow::FindFocus();
        if (from != nullptr && wxGetTopLevelParent(from) == this) {
            from->Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                             : wxNavigationKeyEvent::IsForward);
        }
        return;
    }
    const wxChar typed = event.GetUnicodeKey();
    // Shift and AltGr (Ctrl+Alt) make characters too; Ctrl or Alt alone make
    // shortcuts, which are not typing.
    const bool shortcut = event.ControlDown() != event.AltDown();
    if (typed >= 0x20 && typed != 0x7F && !shortcut) {
        // Typed before the user clicked into the field, a space as much as a
        // letter: it belongs there, and so does the focus, for the keys after
        // it. A key that arrives late goes where the field's caret is.
        if (focused) {
            m_password->SetFocus();
            m_password->SetInsertionPointEnd();
        }
        m_password->WriteText(wxString(typed));
        return;
    }
    event.Skip();
}

void MyFrame::OpenHomePage() {
    ShellExecuteA(nullptr, "open", VELMOR_HOME_PAGE, nullptr, nullptr, SW_SHOW);
}

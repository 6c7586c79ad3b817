// The main window in this process, under a real display (Xvfb in the suite).

#include "platform/ansi.h"
#include "platform/data_protection.h"
#include "platform/messages.h"
#include "platform/resources.h"
#include "platform/translations.h"
#include "src/image_panel.h"
#include "src/main_frame.h"
#include "tests/support/catalog_file.h"
#include "tests/support/temp_store.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/translation.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records the toolkit's log messages instead of showing them.
class RecordingLog : public wxLog {
public:
    // The lines in the order they came. The owner reads them after it has put the former log
    // target back, so nothing is added while they are being checked.
    std::vector<wxString> messages;

protected:
    // The level is dropped, so a test can tell messages apart only by their text. The toolkit may
    // already have put a prefix on that text, which is why the banner's test looks for a part of
    // it and not for the whole.
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text); }
};

// Runs what is queued and what the display has sent, five rounds long, because handling one event
// can queue another: a key moves the focus, and the focus raises events of its own. The rounds do
// not wait for anything, so a timer or another process needs a loop with a sleep around this call.
void Flush() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

// Tells whether the output field holds a protected string. Empty text gives false, so the same
// call also answers "is there a string at all". Two digits stand for one byte: "0a" passes, while
// "abc" (odd length) and "0A" (upper case) fail.
bool IsLowerHex(const wxString& text) {
    return !text.empty() && text.length() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](wxUniChar c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logo has to be there before the frame is made, since the banner takes its minimum
        // size from it. The frame takes the bitmap over and deletes it, so no test may delete it
        // or keep the pointer.
        g_logo = new wxBitmap(LoadBitmapResource("BMP_LOGO"));
        frame = new MyFrame;
        // The casts are not checked at run time: they hold as long as these two ids belong to text
        // controls. The assertions below catch a missing window; when one fails, the test body is
        // skipped but TearDown still runs.
        password = static_cast<wxTextCtrl*>(frame->FindWindow(ID_PASSWORD));
        encrypted = static_cast<wxTextCtrl*>(frame->FindWindow(ID_ENCRYPTED));
        ASSERT_NE(password, nullptr);
        ASSERT_NE(encrypted, nullptr);
    }
    void TearDown() override {
        // Destroy only marks a top-level window for deletion, and the object goes when the event
        // loop next clears such windows. Without the Flush the frame's destructor would not have
        // run yet and g_logo would still be set at the check below.
        frame->Destroy();
        Flush();
        EXPECT_EQ(g_logo, nullptr) << "the frame deletes the logo";
    }

    // The same event the password control raises for a change of its text.
    bool SendText(int id) {
        // Runs the handler before it returns and leaves the control's text as it is. The result is
        // false when no handler took the event, or when the ones that ran skipped it; the event
        // table's test relies on that to tell a handled id from an unhandled one.
        wxCommandEvent event(wxEVT_TEXT, id);
        event.SetEventObject(frame->FindWindow(id));
        return frame->GetEventHandler()->ProcessEvent(event);
    }

    // `text` put on the clipboard, then pasted into the password field as
    // Ctrl+V pastes it.
    void PasteIntoPassword(const wxString& text) {
        wxTheClipboard->Open();
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
        Flush();
        password->Paste();
        Flush();
    }

    TempDataHome home;
    MyFrame* frame = nullptr;
    wxTextCtrl* password = nullptr;
    wxTextCtrl* encrypted = nullptr;
};

TEST_F(FrameTest, TheColumnHoldsTheControlsInOrderWithTheirSettings) {
    EXPECT_EQ(frame->GetTitle(), "Velmor Password Encrypt");
    EXPECT_EQ(frame->GetName(), "frame");
    const long style = frame->GetWindowStyleFlag();
    // The first mask must come out as zero, so not one of the three bits may be set. The second is
    // compared with the whole mask, so all four bits must be set; a plain test for non-zero would
    // pass with a single one.
    EXPECT_EQ(style & (wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX), 0);
    EXPECT_EQ(style & (wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxCLIP_CHILDREN),
              wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxCLIP_CHILDREN);
    EXPECT_EQ(frame->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // One row for each item of the sizer, from top to bottom. The flags are compared whole, so a
    // flag added to the layout must be added here as well. A null className marks the spacer,
    // which is an item of the sizer but not a window.
    const struct {
        int id;
        const char* className;
        const char* label; // null: not checked
        const char* name;
        int flags;
        int border;
        bool bold;
    } expected[] = {
        {ID_LOGO, "wxImagePanel", nullptr, "panel", wxEXPAND, 0, false},
        {wxID_STATIC, "wxStaticText", "Usage", "staticText", wxALL, 10, true},
        {wxID_STATIC, "wxStaticText",
         "1) Enter your password (it will be encrypted as you type)\r\n"
         "2) Use the encrypted string to adjust your profile.con",
         "staticText", wxLEFT | wxRIGHT, 20, false},
        {wxID_STATIC, "wxStaticText", "Password", "staticText", wxALL, 10, true},
        {ID_PASSWORD, "wxTextCtrl", nullptr, "text", wxEXPAND | wxLEFT | wxRIGHT, 20, true},
        {wxID_STATIC, "wxStaticText", "Encrypted", "staticText", wxALL, 10, true},
        {ID_ENCRYPTED, "wxTextCtrl", nullptr, "text", wxEXPAND | wxLEFT | wxRIGHT, 20, false},
        {ID_MESSAGE, "wxTextCtrl", nullptr, "message", wxEXPAND | wxLEFT | wxRIGHT, 20, false},
        {0, nullptr, nullptr, nullptr, 0, 0, false}, // the 10 x 10 spacer
        {ID_COPY, "wxButton", "Copy Encrypted Password to Clipboard", "button", wxALL, 10, false},
    };
    const wxSizerItemList& items = frame->GetSizer()->GetChildren();
    // Ten rows, of which nine are windows, as the spacer has none. Both counts must stop the test
    // when they differ: the loop below indexes `expected` by the items and steps through the
    // children without checking for the end of either.
    ASSERT_EQ(items.size(), std::size(expected));
    ASSERT_EQ(frame->GetChildren().size(), std::size(expected) - 1);
    auto child = frame->GetChildren().begin();
    int index = 0;
    for (wxSizerItem* item : items) {
        const auto& e = expected[index++];
        // The index has already moved on, so the trace counts from 1: a failure at the logo is
        // reported as 1 and one at the copy button as 10.
        SCOPED_TRACE(index);
        EXPECT_EQ(item->GetProportion(), 0);
        EXPECT_EQ(item->GetFlag(), e.flags);
        EXPECT_EQ(item->GetBorder(), e.border);
        // The spacer's row leaves the loop here, before `child` is advanced, so that the next
        // window is still compared with the next child.
        if (e.className == nullptr) {
            ASSERT_TRUE(item->IsSpacer());
            EXPECT_EQ(item->GetSpacer(), wxSize(10, 10));
            continue;
        }
        wxWindow* window = item->GetWindow();
        ASSERT_NE(window, nullptr);
        // Creation order is also the order in which Tab visits the controls, so a control made out
        // of turn would look right in the column and still be reached at the wrong moment.
        EXPECT_EQ(window, *child++) << "children are created in the column's order";
        EXPECT_EQ(window->GetId(), e.id);
        EXPECT_EQ(window->GetName(), e.name);
        if (std::string(e.className) == "wxImagePanel") {
            // The panel has no class information of its own: ask the language.
            EXPECT_NE(dynamic_cast<wxImagePanel*>(window), nullptr);
        } else {
            EXPECT_TRUE(window->IsKindOf(wxClassInfo::FindClass(e.className))) << e.className;
        }
        if (e.label != nullptr) {
            EXPECT_EQ(window->GetLabel(), e.label);
        }
        const wxFont font = window->GetFont();
        // Headings and the password field are 14 points and bold; the other windows keep the size
        // of the system's GUI font. The banner's font is not looked at, as its row says neither.
        if (e.bold) {
            EXPECT_EQ(font.GetPointSize(), 14);
            EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
        } else if (e.id != ID_LOGO) {
            EXPECT_EQ(font.GetPointSize(), normal.GetPointSize());
            EXPECT_NE(font.GetWeight(), wxFONTWEIGHT_BOLD);
        }
    }
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    EXPECT_TRUE(encrypted->HasFlag(wxTE_MULTILINE));
    EXPECT_FALSE(encrypted->IsEditable());
    EXPECT_EQ(encrypted->GetMinSize(), wxSize(400, 100));
    EXPECT_EQ(encrypted->GetBackgroundColour(), frame->GetBackgroundColour());
}

TEST_F(FrameTest, TheWindowIsFittedToTheColumnAndTheBannerToTheLogo) {
    wxWindow* banner = frame->FindWindow(ID_LOGO);
    EXPECT_EQ(banner->GetMinSize(), wxSize(500, 120));
    // A client area equal to the sizer's minimum means the window was fitted after the column was
    // complete. A control added after the fitting would make the minimum larger than the window.
    EXPECT_EQ(frame->GetClientSize(), frame->GetSizer()->GetMinSize());
    EXPECT_NE(frame->GetSize(), wxSize(500, 400));
    // Nothing else is wider than the logo: the banner fills the width exactly.
    EXPECT_EQ(frame->GetClientSize().x, 500);
    EXPECT_EQ(banner->GetSize(), wxSize(500, 120));
    EXPECT_EQ(banner->GetPosition(), wxPoint(0, 0));
    // Both fields span the column less 20 pixels on each side.
    for (wxWindow* field : {static_cast<wxWindow*>(password), static_cast<wxWindow*>(encrypted)}) {
        // The column is 500 wide and each field has a border of 20 left and right, so a field
        // starts at 20 and is 500 - 20 - 20 = 460 wide. The copy button has a border of 10, hence
        // its position below.
        EXPECT_EQ(field->GetPosition().x, 20);
        EXPECT_EQ(field->GetSize().x, 460);
    }
    EXPECT_EQ(frame->FindWindow(ID_COPY)->GetPosition().x, 10);
}

TEST_F(FrameTest, EveryChangeOfThePasswordReplacesTheProtectedString) {
    // SetValue raises the text event, as typing does, and that is what makes the frame protect the
    // password. ChangeValue, used in other tests, sets the text without the event and leaves the
    // output as it was.
    password->SetValue("hunter2");
    Flush();
    const wxString first = encrypted->GetValue();
    EXPECT_TRUE(IsLowerHex(first)) << first;

    password->SetValue("");
    Flush();
    EXPECT_EQ(encrypted->GetValue(), "");

    password->SetValue("hunter2");
    Flush();
    const wxString second = encrypted->GetValue();
    EXPECT_TRUE(IsLowerHex(second));
    // The two strings differ though the password is the same, so no test may compare a protected
    // string with a fixed value. What can be compared is the length, which stays the same for the
    // same password.
    EXPECT_NE(first, second) << "the same password is protected anew";
    EXPECT_EQ(first.length(), second.length());

    password->AppendText("!");
    Flush();
    // "!" is one byte in the code page and a byte is two hex digits, so the string grows by
    // exactly two characters. This holds only while the protected data is not padded to a block
    // size.
    EXPECT_EQ(encrypted->GetValue().length(), second.length() + 2) << "one byte more";
    EXPECT_EQ(encrypted->GetInsertionPoint(), 0) << "the field shows the string's start";
}

// Each change lays the whole protected string out again, so its cost grows
// with the password's length; it must grow in proportion. Word-first wrapping
// of the one long hex word grew with the square of it: typing 10,000
// characters at full speed then took the window most of an hour to catch up.
// The cost is this process's processor time, which other programs running
// beside the test do not change as they change the time on the clock.
TEST_F(FrameTest, AChangeCostsInProportionToThePasswordsLength) {
    frame->Show();
    Flush();
    auto costOfAChange = [&](size_t length) {
        password->SetValue(wxString(length, 'x'));
        Flush();
        std::vector<double> seconds;
        for (int i = 0; i < 7; ++i) {
            const std::clock_t start = std::clock();
            password->AppendText("y");
            Flush();
            seconds.push_back(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        }
        std::nth_element(seconds.begin(), seconds.begin() + 3, seconds.end());
        return seconds[3];
    };
    const double shorter = costOfAChange(1000);
    const double longer = costOfAChange(8000);
    const double ratio = longer / shorter;
    std::printf("[ figure ] one change: %.1f ms at 1,000 characters, %.1f ms at 8,000 (x%.1f)\n",
                shorter * 1e3, longer * 1e3, ratio);
    EXPECT_EQ(encrypted->GetValue().length() % 2, 0u);
    // In proportion the factor is 8; squared it would be 64 (measured: 41).
    EXPECT_LT(ratio, 20.0);
}

TEST_F(FrameTest, TheEventTableTakesThePasswordsChangesAndNothingOfTheOutput) {
    password->ChangeValue("abc"); // no event of its own
    EXPECT_TRUE(SendText(ID_PASSWORD));
    const wxString shown = encrypted->GetValue();
    EXPECT_TRUE(IsLowerHex(shown));
    // The output's change event has the frame as its parent and so reaches its event table too. If
    // the table had an entry for this id, writing the output could set off another round of
    // protecting.
    EXPECT_FALSE(SendText(ID_ENCRYPTED)) << "no handler for the output's own change";
    EXPECT_EQ(encrypted->GetValue(), shown);

    // Writing the output raises its change event, which ends unhandled.
    int outputEvents = 0;
    // A handler bound to the control runs before the event goes up to the frame. Skip lets it
    // travel on as if this handler were not there, so the counting does not change what is being
    // tested.
    encrypted->Bind(wxEVT_TEXT, [&](wxCommandEvent& event) {
        ++outputEvents;
        event.Skip();
    });
    SendText(ID_PASSWORD);
    // One change of the password writes the output exactly once. Clearing the field first and
    // filling it afterwards would raise a second event here.
    EXPECT_EQ(outputEvents, 1);
    EXPECT_NE(encrypted->GetValue(), shown);
}

TEST_F(FrameTest, TheButtonCopiesTheOutputAsItStands) {
    // The event goes straight to the frame's handler and not through the button. It therefore
    // arrives even while the button is disabled, which the last part of this test needs.
    auto click = [&] {
        wxCommandEvent event(wxEVT_BUTTON, ID_COPY);
        EXPECT_TRUE(frame->GetEventHandler()->ProcessEvent(event));
    };
    // Reads the clipboard as text. The marker is returned when there is no text on it at all, so
    // that this case is not mistaken for an empty string that was copied.
    auto clipboard = [] {
        wxTextDataObject data;
        EXPECT_TRUE(wxTheClipboard->Open());
        const bool got = wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        return got ? data.GetText() : wxString("<nothing>");
    };
    password->SetValue("hunter2");
    Flush();
    click();
    EXPECT_EQ(clipboard(), encrypted->GetValue());
    const wxString copied = encrypted->GetValue();
    click();
    EXPECT_EQ(clipboard(), copied) << "a second click copies the same text";
    EXPECT_EQ(encrypted->GetValue(), copied) << "copying changes neither field";
    EXPECT_EQ(password->GetValue(), "hunter2");

    password->SetValue("");
    Flush();
    EXPECT_FALSE(frame->FindWindow(ID_COPY)->IsEnabled()) << "nothing to copy";
    // The button is disabled now, so this click tests the handler alone: with an empty output it
    // must leave the clipboard untouched and not replace what is there with an empty text.
    click();
    EXPECT_EQ(clipboard(), copied) << "with no string, what the clipboard held stays";
}

// The line under the output says what the user must know, and only that.
TEST_F(FrameTest, TheMessageLineSaysWhyThereIsNoStringOrWhatWillNotSurvive) {
    wxTextCtrl* message = static_cast<wxTextCtrl*>(frame->FindWindow(ID_MESSAGE));
    wxWindow* copy = frame->FindWindow(ID_COPY);
    ASSERT_NE(message, nullptr);
    // The locale decides the code page, and the code page decides which characters are lost. The
    // variable is set after the window was built and changed again between rows, so the rows also
    // show that the code page is looked up anew for each change of the password.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    const struct {
        const char* what;
        std::function<void()> arrange;
        wxString password;
        bool protects;
        const char* says; // empty: the line is blank
    } cases[] = {
        {"an ordinary password", [] {}, wxT("hunter2"), true, ""},
        {"an empty password", [] {}, wxT(""), false, ""},
        {"characters the code page cannot hold", [] {}, wxT("p\u00e4\u043f\u0430ss\u0440"), true,
         "Characters 3, 4 and 7 of the password cannot be stored in code page 1252 and become "
         "question marks."},
        {"one of them under a Russian locale", [] { setenv("LC_ALL", "ru_RU.UTF-8", 1); },
         wxT("\u043f\u03b1"), true,
         "Character 2 of the password cannot be stored in code page 1251 and becomes a question "
         "mark."},
        {"a store open to others",
         [&] {
             setenv("LC_ALL", "en_US.UTF-8", 1);
             chmod(home.store().c_str(), 0755);
         },
         wxT("hunter2"), false, "No protected string: "},
        {"the store's rule, named", [] {}, wxT("hunter22"), false, "(mode 0755)"},
        {"the store mended again", [&] { chmod(home.store().c_str(), 0700); }, wxT("hunter3"), true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        password->SetValue(c.password);
        Flush();
        // The string and the button go together: copying is possible exactly when there is
        // something to copy. A lost character still leaves a string, with a warning; a refused
        // store or an empty password leaves none.
        EXPECT_EQ(IsLowerHex(encrypted->GetValue()), c.protects) << encrypted->GetValue();
        EXPECT_EQ(copy->IsEnabled(), c.protects);
        wxString said = message->GetValue();
        said.Replace(wxT("\n"), wxT(" ")); // wrapped to the window's width
        // A blank line needs a comparison of its own, because a search for the empty text succeeds
        // in any message and would let an unexpected warning pass.
        if (std::string(c.says).empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.Find(wxString::FromUTF8(c.says)), wxNOT_FOUND) << said;
        }
        // This letter is in both passwords that cause a warning, and it stands nowhere in the
        // English messages. Finding it would mean that the line repeats a part of what was typed.
        EXPECT_EQ(said.Find(wxT("\u043f")), wxNOT_FOUND) << "never shows the password";
    }
    unsetenv("LC_ALL");
}

TEST_F(FrameTest, ACopyIsConfirmedForAWhile) {
    wxTextCtrl* message = static_cast<wxTextCtrl*>(frame->FindWindow(ID_MESSAGE));
    setenv("LC_ALL", "en_US.UTF-8", 1);
    password->SetValue(wxT("\u043f1"));
    Flush();
    const wxString warning = message->GetValue();
    // The rest of the test waits for this text to come back. With an empty warning it could not
    // tell a line that was restored from one that was merely cleared.
    ASSERT_FALSE(warning.empty());
    wxCommandEvent click(wxEVT_BUTTON, ID_COPY);
    frame->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(message->GetValue(), "Copied to the clipboard.");
    wxStopWatch watch;
    // The message goes away by a timer, whose event is handled only when the loop runs, hence the
    // Flush after each sleep. Three seconds beyond the nominal time are allowed for a busy machine
    // before the loop gives up and the check below fails.
    while (message->GetValue() != warning && watch.Time() < MyFrame::kCopiedMessageMs + 3000) {
        wxMilliSleep(50);
        Flush();
    }
    EXPECT_EQ(message->GetValue(), warning) << "the warning comes back";
    // The stopwatch starts after the click was handled, a little later than the frame's own timer,
    // so the measured time can fall short of the nominal one. Half a second of slack covers that.
    EXPECT_GE(watch.Time(), MyFrame::kCopiedMessageMs - 500);
    unsetenv("LC_ALL");
}

// A password pasted with its line end (from a terminal or a password
// manager) keeps only its first line, as Windows' single-line fields do.
TEST_F(FrameTest, PastedLineEndsAreNotPartOfThePassword) {
    for (const wxString& pasted : {wxString("hunter2\n"), wxString("hunter2\r\n"),
                                   wxString("hunter2\rsecond"), wxString("hunter2\nsecond\n")}) {
        password->SetValue(wxEmptyString);
        // Puts the text in at the caret in one go, as a paste does. The field is emptied first, so
        // what it holds afterwards comes from this text alone.
        password->WriteText(pasted);
        Flush();
        EXPECT_EQ(password->GetValue(), "hunter2");
        // Two hex digits make one byte, so the blob has half as many bytes as the string has
        // characters. The pointer stays null until the buffer has been filled.
        DATA_BLOB in{static_cast<DWORD>(encrypted->GetValue().length() / 2), nullptr};
        std::vector<unsigned char> blob(in.cbData);
        const std::string hex = encrypted->GetValue().ToStdString();
        for (std::size_t i = 0; i < blob.size(); ++i) {
            // Byte i comes from the digits at 2i and 2i + 1: byte 1 is read from characters 2 and
            // 3, and "0a" gives 10. The call throws if it meets something that is not a digit.
            blob[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        }
        in.pbData = blob.data();
        DATA_BLOB out{};
        // Opening the string again shows what was protected, which the field alone cannot: a line
        // end could be hidden there and still be in the bytes. The check must stop the test, since
        // `out` has no usable data when the call fails.
        ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &out));
        // The protected bytes include the terminating zero, so seven letters give eight bytes. The
        // length is passed for the expected string too, because without it the string would end
        // before the zero and the comparison would fail.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData),
                  std::string("hunter2\0", 8));
        // The output buffer belongs to the caller and was allocated by the call, so it has to go
        // back through LocalFree and not through delete or free.
        LocalFree(out.pbData);
    }
}

// A paste keeps the first line of the pasted text, at the caret in place of
// the selection, and the rest of the field stays, as Windows' single-line
// fields do: CR, LF or CR LF, wherever the break is. What is typed before and
// after is never cut.
TEST_F(FrameTest, APasteKeepsThePastedTextsFirstLineAndTheRestOfTheField) {
    frame->Show();
    frame->Raise();
    Flush();
    wxUIActionSimulator keys;
    keys.MouseMove(password->ClientToScreen(wxPoint(20, 10)));
    const struct {
        const char* what;
        long from, to; // the selection; equal: the caret
        const char* pasted;
        const char* field;
        long caret;
    } cases[] = {
        {"LF, caret inside", 1, 1, "X\nY", "aXbc", 2},
        {"CR, caret inside", 1, 1, "X\rY", "aXbc", 2},
        {"CR LF, caret inside", 1, 1, "X\r\nY", "aXbc", 2},
        {"at the start", 0, 0, "X\nY", "Xabc", 1},
        {"at the end, a break at the end too", 3, 3, "XY\nZ\n", "abcXY", 5},
        {"over a selection", 1, 2, "X\nY", "aXc", 2},
        {"over everything", 0, 3, "pw\r\nsecond line", "pw", 2},
        {"a break first: nothing goes in", 1, 1, "\nY", "abc", 1},
        {"a break first, over a selection", 1, 2, "\r\nY", "ac", 1},
        {"no break", 1, 1, "XY", "aXYbc", 3},
        {"only breaks", 3, 3, "\n\r\n", "abc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        password->ChangeValue(wxT("abc"));
        password->SetFocus();
        password->SetSelection(c.from, c.to);
        PasteIntoPassword(c.pasted);
        EXPECT_EQ(password->GetValue(), c.field);
        EXPECT_EQ(password->GetInsertionPoint(), c.caret);
        // Typing goes on at the caret and is kept whole.
        keys.Char('z');
        Flush();
        wxString typed = c.field;
        typed.insert(static_cast<size_t>(c.caret), wxT("z"));
        EXPECT_EQ(password->GetValue(), typed);
        EXPECT_TRUE(IsLowerHex(encrypted->GetValue()));
    }
}

// GTK's field holds at most 65534 bytes of UTF-8 and would cut a longer
// insertion short without a word: the password protected would be another
// than the one pasted. A paste that fits goes in whole; one that does not
// leaves the field, and so the protected string, as they were.
TEST_F(FrameTest, APasteGoesInWholeOrNotAtAll) {
    const wxString cyrillic(wxT("\u043f")); // two bytes in UTF-8
    const struct {
        const char* what;
        wxString pasted;
        size_t kept; // characters of the pasted text that go in
    } cases[] = {
        {"a long line that fits", wxString(wxT('Q'), 60000), 60000},
        {"exactly the room left", wxString(wxT('Q'), 65531), 65531},
        {"one byte more than the room", wxString(wxT('Q'), 65532), 0},
        {"far more than the room", wxString(wxT('Q'), 200000), 0},
        {"fewer characters than the room, more bytes", wxString(cyrillic[0], 40000), 0},
        {"a first line too long, then a short one", wxString(wxT('Q'), 70000) + wxT("\nok"), 0},
        {"a short first line, then a long one", wxT("ok\n") + wxString(wxT('Q'), 70000), 2},
    };
    wxTextCtrl* message = static_cast<wxTextCtrl*>(frame->FindWindow(ID_MESSAGE));
    ASSERT_NE(message, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        password->SetValue(wxT("abc"));
        password->SetInsertionPointEnd();
        Flush();
        const wxString before = encrypted->GetValue();
        ASSERT_TRUE(IsLowerHex(before));
        PasteIntoPassword(c.pasted);
        const wxString field = password->GetValue();
        EXPECT_EQ(field.length(), 3 + c.kept);
        EXPECT_TRUE(field == wxT("abc") + c.pasted.substr(0, c.kept));
        if (c.kept == 0) {
            EXPECT_TRUE(encrypted->GetValue() == before) << "no change, no new string";
            EXPECT_EQ(message->GetValue(), "The pasted text is too long for the password field; "
                                           "nothing was pasted.");
            // Until the password changes.
            password->AppendText(wxT("d"));
            Flush();
            EXPECT_EQ(message->GetValue(), "");
        } else {
            EXPECT_TRUE(IsLowerHex(encrypted->GetValue()));
            EXPECT_FALSE(encrypted->GetValue() == before);
        }
    }
}

// A stand-in for the desktop's opener on PATH, which records the addresses
// it is given instead of starting a browser.
class RecordingOpener {
public:
    // Writes a small script named xdg-open and puts its folder first on PATH, so that a program
    // started by that name finds the script before the desktop's own. Each run appends its first
    // argument as one line to the log. The folder must exist already, and its path must not
    // contain a single quote, as the script puts the log's name between such quotes.
    explicit RecordingOpener(const std::string& dir) : m_log(dir + "/opened.log") {
        const std::string bin = dir + "/bin";
        mkdir(bin.c_str(), 0700);
        const std::string opener = bin + "/xdg-open";
        FILE* script = std::fopen(opener.c_str(), "w");
        // fprintf turns the doubled percent sign into one and the escaped backslash into one, so
        // the script itself reads printf '%s\n' "$1". The shell's printf then adds the line end
        // that Count looks for.
        std::fprintf(script, "#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n", m_log.c_str());
        std::fclose(script);
        chmod(opener.c_str(), 0700);
        const char* path = std::getenv("PATH");
        m_path = path != nullptr ? path : "";
        setenv("PATH", (bin + ":" + m_path).c_str(), 1);
    }
    // PATH belongs to the whole process. As the opener is a local object, the old value also comes
    // back when an assertion ends the test early.
    ~RecordingOpener() { setenv("PATH", m_path.c_str(), 1); }

    // How many times the opener ran, waiting up to `ms` for `expected`.
    int Count(int expected, int ms) const {
        wxStopWatch watch;
        int lines = 0;
        do {
            Flush();
            lines = 0;
            // A log that cannot be opened counts as no lines. That is the normal state until the
            // opener runs for the first time, and again after Clear.
            if (FILE* log = std::fopen(m_log.c_str(), "r")) {
                for (int c; (c = std::fgetc(log)) != EOF;) {
                    lines += c == '\n';
                }
                std::fclose(log);
            }
            if (lines >= expected && watch.Time() >= ms / 4) {
                break;
            }
            wxMilliSleep(20);
        } while (watch.Time() < ms);
        return lines;
    }
    void Clear() const { std::remove(m_log.c_str()); }

private:
    std::string m_log;
    std::string m_path;
};

// The banner has the first focus. What is typed there is the start of the
// password: every printable key, Space included, goes to the password field
// and moves the focus there, so that the keys after it (Enter, Backspace,
// arrows, Ctrl+V) act on the field. Only Enter on the banner itself opens the
// home page. Real key presses, as the display delivers them.
TEST_F(FrameTest, KeysTypedOnTheBannerGoToThePasswordAndWhatFollowsActsThere) {
    RecordingOpener opener(home.path());
    wxWindow* banner = frame->FindWindow(ID_LOGO);
    frame->Show();
    frame->Raise();
    Flush();
    wxUIActionSimulator keys;
    // Without a window manager the keyboard follows the pointer.
    keys.MouseMove(banner->ClientToScreen(wxPoint(250, 60)));
    Flush();
    wxTheClipboard->Open();
    wxTheClipboard->SetData(new wxTextDataObject("pw"));
    wxTheClipboard->Close();

    struct Key {
        int code;
        int modifiers;
    };
    const Key enter{WXK_RETURN, wxMOD_NONE}, back{WXK_BACK, wxMOD_NONE}, left{WXK_LEFT, wxMOD_NONE},
        tab{WXK_TAB, wxMOD_NONE}, paste{'V', wxMOD_CONTROL}, all{'A', wxMOD_CONTROL};
    // Turns a text into presses of single keys without modifiers, which the rows below join with
    // special keys such as Enter or Ctrl+V.
    auto text = [](const char* typed) {
        std::vector<Key> sequence;
        for (const char* c = typed; *c != 0; ++c) {
            sequence.push_back({*c == ' ' ? int{WXK_SPACE} : int{*c}, wxMOD_NONE});
        }
        return sequence;
    };
    auto join = [](std::initializer_list<std::vector<Key>> parts) {
        std::vector<Key> sequence;
        for (const auto& part : parts) {
            sequence.insert(sequence.end(), part.begin(), part.end());
        }
        return sequence;
    };
    // Each row starts with an empty field and the focus on the banner. In the row with the arrows,
    // "abc" leaves the caret at 3, two steps left bring it to 1, and "x" makes "axbc". In the row
    // with Ctrl+A the "y" replaces the selected "x". The paste takes the "pw" put on the clipboard
    // above.
    const struct {
        const char* what;
        std::vector<Key> keys;
        const char* field;
        int opened;
        bool fieldHasFocus;
    } cases[] = {
        {"a space first", text(" secret"), " secret", 0, true},
        {"only a space", text(" "), " ", 0, true},
        {"a letter first", text("a"), "a", 0, true},
        {"Enter after typed characters", join({text("ab"), {enter}}), "ab", 0, true},
        {"Enter after a space", join({text(" "), {enter}}), " ", 0, true},
        {"Backspace after typed characters", join({text("ab"), {back}}), "a", 0, true},
        {"an arrow, then more", join({text("abc"), {left, left}, text("x")}), "axbc", 0, true},
        {"a paste after a space", join({text(" "), {paste}}), " pw", 0, true},
        {"select all after a letter", join({text("x"), {all}, text("y")}), "y", 0, true},
        {"Enter on the banner", {enter}, "", 1, false},
        {"Enter on the banner, then typing", join({{enter}, text("z")}), "z", 1, true},
        {"Backspace on the banner", {back}, "", 0, false},
        {"Tab on the banner, then typing", join({{tab}, text("t")}), "t", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        password->ChangeValue(wxEmptyString);
        // The log is shared by all rows, so a line left by an Enter on the banner would be counted
        // again in the next row.
        opener.Clear();
        banner->SetFocus();
        Flush();
        // If the banner did not have the focus, the keys would act elsewhere and the row would
        // test something different, so the test stops here.
        ASSERT_EQ(wxWindow::FindFocus(), banner);
        for (const Key& key : c.keys) {
            keys.Char(key.code, key.modifiers);
            // Each key is handled completely before the next is sent. The first key moves the
            // focus to the field, and the keys after it must find it there.
            Flush();
        }
        EXPECT_EQ(password->GetValue(), c.field);
        // A page that must not open is waited for briefly, one that must open for up to three
        // seconds, because the opener is a process of its own and needs time to start and write.
        EXPECT_EQ(opener.Count(c.opened, c.opened == 0 ? 400 : 3000), c.opened);
        EXPECT_EQ(wxWindow::FindFocus() == password, c.fieldHasFocus);
    }
}

// Ctrl+W and Ctrl+Q close the window the way its close box does, whichever
// control has the focus, and none of it is typed into the password; the
// letters alone, or with Alt as well (AltGr), are typing.
TEST_F(FrameTest, CtrlWAndCtrlQCloseTheWindowFromEveryControl) {
    RecordingOpener opener(home.path());
    int closes = 0;
    // This handler runs ahead of the frame's own and does not skip the event, so the veto is the
    // last word and the window stays. TearDown is not held up by it: Destroy does not ask with a
    // close event.
    frame->Bind(wxEVT_CLOSE_WINDOW, [&closes](wxCloseEvent& event) {
        ++closes;
        // Kept open for the next row; the fixture destroys it.
        event.Veto();
    });
    frame->Show();
    frame->Raise();
    Flush();
    wxUIActionSimulator keys;
    wxWindow* banner = frame->FindWindow(ID_LOGO);
    keys.MouseMove(banner->ClientToScreen(wxPoint(250, 60)));
    Flush();
    const struct {
        const char* where;
        wxWindow* focus;
    } controls[] = {
        {"the password", password},
        {"the banner", banner},
        {"the output", encrypted},
        {"the copy button", frame->FindWindow(ID_COPY)},
    };
    const struct {
        const char* what;
        int key;
        int modifiers;
        bool closes;
    } presses[] = {
        {"Ctrl+W", 'W', wxMOD_CONTROL, true},
        {"Ctrl+Q", 'Q', wxMOD_CONTROL, true},
        {"w alone", 'W', wxMOD_NONE, false},
        {"q alone", 'Q', wxMOD_NONE, false},
    };
    for (const auto& control : controls) {
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(control.where) + ", " + press.what);
            ASSERT_NE(control.focus, nullptr);
            // Set again for each press, because a letter alone may have been typed into the field
            // by the press before.
            password->ChangeValue(wxT("ab"));
            password->SetInsertionPointEnd();
            closes = 0;
            control.focus->SetFocus();
            Flush();
            ASSERT_EQ(wxWindow::FindFocus(), control.focus);
            keys.Char(press.key, press.modifiers);
            Flush();
            EXPECT_EQ(closes, press.closes ? 1 : 0);
            // For a letter alone the text is not checked, since it depends on where the focus is:
            // in the password field the letter is typed, while on the read-only output it changes
            // nothing.
            if (press.closes) {
                EXPECT_EQ(password->GetValue(), wxT("ab")) << "the key is not typing";
            }
        }
    }
    // The log is not cleared between the rows, so this one count covers all sixteen presses.
    EXPECT_EQ(opener.Count(0, 400), 0) << "no key opened the home page";
}

// A key queued for the banner that arrives after the focus has moved on to
// the field belongs to the field: it never opens the home page, a character
// goes in at the field's caret, and Tab moves on from the field.
TEST_F(FrameTest, KeysThatReachTheBannerAfterTheFocusLeftItActWhereTheFocusIs) {
    RecordingOpener opener(home.path());
    wxWindow* banner = frame->FindWindow(ID_LOGO);
    frame->Show();
    Flush();
    // Hands a character event directly to the banner while the focus is elsewhere, which real key
    // presses cannot be made to do reliably. Key code and character are both filled in, because a
    // handler may read either of them.
    auto late = [&](int code, wxChar unicode) {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = code;
        event.m_uniChar = unicode;
        event.SetEventObject(banner);
        banner->GetEventHandler()->ProcessEvent(event);
        Flush();
    };
    // The field holds "abc" with the caret at 1. An "x" meant for the banner makes "axbc" and
    // moves the caret to 2, just as if it had been typed there. Tab leaves the text alone and
    // moves the focus, but not back to the banner, which the last focus check excludes.
    const struct {
        const char* what;
        int code;
        wxChar unicode;
        const char* field;
        long caret;
        bool fieldKeepsFocus;
    } cases[] = {
        {"Enter", WXK_RETURN, WXK_RETURN, "abc", 1, true},
        {"a letter", 'x', 'x', "axbc", 2, true},
        {"a space", WXK_SPACE, ' ', "a bc", 2, true},
        {"Tab", WXK_TAB, WXK_TAB, "abc", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opener.Clear();
        password->ChangeValue(wxT("abc"));
        password->SetFocus();
        password->SetInsertionPoint(1);
        Flush();
        ASSERT_EQ(wxWindow::FindFocus(), password);
        late(c.code, c.unicode);
        EXPECT_EQ(password->GetValue(), c.field);
        EXPECT_EQ(password->GetInsertionPoint(), c.caret);
        EXPECT_EQ(wxWindow::FindFocus() == password, c.fieldKeepsFocus);
        EXPECT_NE(wxWindow::FindFocus(), banner);
        EXPECT_EQ(opener.Count(0, 400), 0);
    }
}

// A reason the message line shows: the reason first, each file it names by
// its last part in the sentence and in full on a line after it, the home
// folder as "~" (in a command to copy, outside the quotes); a reason inside
// a larger sentence keeps its fix at the end of the whole.
TEST(MessageLineTest, AReasonComesFirstAndTheFilesItNamesAfterIt) {
    const std::string home = "/home/jo doe";
    const std::string store = home + "/.local/share/velmor/protect";
    // Used by two rows, once alone and once inside a larger sentence. The path is given twice: as
    // what the reason is about, and as the argument of the command that mends it. The two are
    // shown differently.
    const Problem open =
        Problem::Rule(store, "is open to others (mode 0755)", {"chmod 700", store});
    // For the store under "/home/jo doe" the sentence says "protect", the command says
    // ~/'.local/share/velmor/protect' and the line below says ~/.local/share/velmor/protect. The
    // tilde stands outside the quotes because a shell does not expand it inside them. A path
    // outside the home keeps its full form, and a path named twice gets one line.
    const struct {
        const char* what;
        Problem reason;
        std::string home;
        const wchar_t* shown;
    } cases[] = {
        {"no file", Problem::Words("no path here"), home, L"no path here"},
        {"a rule and its fix", open, home,
         L"protect is open to others (mode 0755); it is left as it is (fix: chmod 700 "
         L"~/'.local/share/velmor/protect')\n~/.local/share/velmor/protect"},
        {"inside a larger sentence", open.Within("cannot read the key: %s"), home,
         L"cannot read the key: protect is open to others (mode 0755); it is left as it is "
         L"(fix: chmod 700 ~/'.local/share/velmor/protect')\n~/.local/share/velmor/protect"},
        {"a failed call",
         Problem::Call("cannot open the directory %s: %s", "/data/my files/velmor", EACCES), home,
         L"cannot open the directory velmor: Permission denied\n/data/my files/velmor"},
        {"two files",
         Problem::Other("will not create %s: %s belongs to %s, not to you (%s)",
                        {AsPath("/tmp/a/b"), AsPath("/tmp/a"), "root", "user id 0"}),
         home, L"will not create b: a belongs to root, not to you (user id 0)\n/tmp/a/b\n/tmp/a"},
        {"a file twice", Problem::Other("%s, again %s", {AsPath("/tmp/a"), AsPath("/tmp/a")}), home,
         L"a, again a\n/tmp/a"},
        {"in the home", Problem::Absent("there is no key store at %s.", {AsPath(home + "/x")}),
         home, L"there is no key store at x.\n~/x"},
        {"other letters",
         Problem::Other("\u00ab%s\u00bb \u043d\u0435\u0442", {AsPath(home + "/\u00fc")}), home,
         L"\u00ab\u00fc\u00bb \u043d\u0435\u0442\n~/\u00fc"},
        {"the home itself", Problem::Other("the home %s", {AsPath(home)}), home,
         L"the home jo doe\n~"},
        {"the root", Problem::Other("a ratio 1/2 and %s", {AsPath("/")}), home,
         L"a ratio 1/2 and /\n/"},
        {"a quote in the home",
         Problem::Rule("/home/o'neil/velmor", "is open", {"chmod 700", "/home/o'neil/velmor"}),
         "/home/o'neil",
         L"velmor is open; it is left as it is (fix: chmod 700 ~/'velmor')\n~/velmor"},
        {"a quote outside it",
         Problem::Rule("/srv/o'neil", "is open", {"chmod 700", "/srv/o'neil"}), home,
         L"o'neil is open; it is left as it is (fix: chmod 700 '/srv/o'\\''neil')\n/srv/o'neil"},
        {"a home with a slash at its end", Problem::Other("at %s", {AsPath("/home/jo/x")}),
         "/home/jo/", L"at x\n~/x"},
        {"no home", Problem::Other("at %s", {AsPath("/home/jo/x")}), "", L"at x\n/home/jo/x"},
        // A name cannot start a line of its own or carry a control: each is
        // written as an escape, and in the fix as the shell's $'\ooo'.
        {"a line end and an escape in names",
         Problem::Rule(home + "/a\nb/\x1b[1mc", "is open", {"chmod 700", home + "/a\nb/\x1b[1mc"}),
         home,
         L"\\x1b[1mc is open; it is left as it is (fix: chmod 700 ~/'a'$'\\012''b/'$'\\033''[1mc')"
         L"\n~/a\\nb/\\x1b[1mc"},
        {"a control first in a name", Problem::Call("cannot open %s: %s", "/srv/\tx", EACCES), home,
         L"cannot open \\tx: Permission denied\n/srv/\\tx"},
    };
    // A switch for the whole process, needed for the rows with letters outside ASCII, and set back
    // below so that later tests start as before. The rows are already built at this point, so only
    // ReasonFirst runs under it.
    MessagesInUtf8();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReasonFirst(c.reason, c.home), wxString(c.shown));
    }
    MessagesInUtf8(false);
}

// A key store's reason in German or Russian, long enough for several lines,
// is in the message line whole; the keyboard reaches the line and scrolls it
// to its end, and the window keeps its size.
TEST(MessageLineTest, ALongReasonIsShownWholeAndReachedByTheKeyboard) {
    const struct {
        const char* locale;
        const char* starts;
    } languages[] = {
        {"de_DE.UTF-8", "Keine geschützte Zeichenfolge: protect ist für Gruppe oder andere"},
        {"ru_RU.UTF-8", "Защищённой строки нет: protect доступен группе или другим"},
    };
    const char* homeBefore = std::getenv("HOME");
    // A copy is kept, since the pointer from getenv may no longer be good once setenv has changed
    // the variable.
    const std::string savedHome = homeBefore != nullptr ? homeBefore : "";
    for (const auto& l : languages) {
        SCOPED_TRACE(l.locale);
        TempDataHome home;
        setenv("HOME", home.path().c_str(), 1);
        // The data home is placed inside HOME, so that the path of the store is one the message
        // can shorten with "~".
        const std::string dataHome = home.path() + "/.local/share";
        ASSERT_EQ(system(("mkdir -p '" + dataHome + "/velmor/protect'").c_str()), 0);
        ASSERT_EQ(chmod((dataHome + "/velmor/protect").c_str(), 0755), 0);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        // These three take precedence over LANG when the language of messages is chosen. With any
        // of them set, the language of the row might not be the one used.
        unsetenv("LC_ALL");
        unsetenv("LANGUAGE");
        unsetenv("LC_MESSAGES");
        setenv("LANG", l.locale, 1);
        // Comes before the frame is made, because the controls get their texts when they are
        // created.
        UseUserLocaleForWindow(VELMOR_BUILD_LOCALE_DIR);

        g_logo = new wxBitmap(LoadBitmapResource("BMP_LOGO"));
        MyFrame* frame = new MyFrame;
        frame->Show();
        frame->Raise();
        Flush();
        // Measured while the message line is still blank, so that the comparison further down
        // shows whether the long reason pushed the window larger.
        const wxSize size = frame->GetSize();
        auto* password = static_cast<wxTextCtrl*>(frame->FindWindow(ID_PASSWORD));
        auto* encrypted = static_cast<wxTextCtrl*>(frame->FindWindow(ID_ENCRYPTED));
        auto* message = static_cast<wxTextCtrl*>(frame->FindWindow(ID_MESSAGE));
        password->SetValue("hunter2");
        Flush();
        const wxString said = message->GetValue();
        EXPECT_TRUE(said.StartsWith(wxString::FromUTF8(l.starts))) << said;
        EXPECT_NE(said.Find(wxT("0755")), wxNOT_FOUND) << said;
        // The last line is the path on its own. What stands before the last line break is the
        // sentence, and it must end with the command in one piece: a break inside the command
        // would spoil it for copying.
        EXPECT_TRUE(
            said.BeforeLast('\n').EndsWith(wxT("chmod 700 ~/'.local/share/velmor/protect')")))
            << said;
        EXPECT_EQ(said.AfterLast('\n'), wxT("~/.local/share/velmor/protect"));
        EXPECT_EQ(frame->GetSize(), size) << "the window does not grow";

        // Tab from the output reaches the line; Ctrl+End scrolls to its end.
        wxUIActionSimulator keys;
        // A real click 50 pixels inside the output gives that field the focus. The Tab that
        // follows then goes to the next control in creation order, which is the message line.
        keys.MouseMove(encrypted->GetScreenRect().GetPosition() + wxPoint(50, 50));
        keys.MouseClick();
        Flush();
        keys.Char(WXK_TAB);
        Flush();
        EXPECT_EQ(wxWindow::FindFocus(), message)
            << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : -1);
        // The range is the length of the whole text and the thumb is the part in view. If they
        // were equal there would be nothing to scroll, and the check for a position above 0 would
        // fail for the wrong reason.
        EXPECT_GT(message->GetScrollRange(wxVERTICAL), message->GetScrollThumb(wxVERTICAL))
            << "more lines than the line shows at once";
        EXPECT_EQ(message->GetScrollPos(wxVERTICAL), 0) << "the line shows its start";
        keys.Char(WXK_END, wxMOD_CONTROL);
        Flush();
        // The scrolling may be finished only some time after the key was handled, so a short wait
        // and another round of events come before the position is read.
        wxMilliSleep(200);
        Flush();
        EXPECT_GT(message->GetScrollPos(wxVERTICAL), 0) << "the keyboard scrolls to the end";

        chmod((dataHome + "/velmor/protect").c_str(), 0700);
        frame->Destroy();
        Flush();
        // Drops the translations of this language. The next round installs its own, and after the
        // last one the toolkit's texts are untranslated again.
        wxTranslations::Set(nullptr);
    }
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("LANG");
    MessagesLanguage(wxString());
    MessagesInUtf8(false);
}

TEST(BannerTest, AnInvalidLogoIsReportedAndGivesNoMinimumSize) {
    TempDataHome home;
    RecordingLog* log = new RecordingLog;
    wxLog* previous = wxLog::SetActiveTarget(log);
    g_logo = new wxBitmap(LoadBitmapResource("NO_SUCH_BITMAP"));
    // The former target is put back before the first assertion, so a failing check cannot leave
    // the process logging to an object that nobody else knows. From here on the log belongs to the
    // test, which deletes it.
    wxLog::SetActiveTarget(previous);
    ASSERT_EQ(log->messages.size(), 1u);
    EXPECT_NE(log->messages[0].Find("NO_SUCH_BITMAP"), wxNOT_FOUND);
    delete log;
    // The bitmap object exists although it holds no image. The frame has to cope with that, and it
    // deletes the object like any other logo.
    EXPECT_FALSE(g_logo->IsOk());

    MyFrame* frame = new MyFrame;
    wxWindow* banner = frame->FindWindow(ID_LOGO);
    EXPECT_EQ(banner->GetMinSize(), wxDefaultSize);
    // With no logo to set the width, the widest item decides: the output field with 400 pixels and
    // a border of 20 on each side makes 440.
    EXPECT_EQ(frame->GetClientSize().x, 440) << "the output field's 400 pixels and borders";
    EXPECT_EQ(banner->GetCursor().IsOk(), true);
    frame->Destroy();
    Flush();
}

TEST(ResourceTest, TheLogoAndTheIconLoadAsWindowsWouldGiveThem) {
    wxBitmap logo = LoadBitmapResource("BMP_LOGO");
    ASSERT_TRUE(logo.IsOk());
    EXPECT_EQ(logo.GetSize(), wxSize(500, 120));
    ASSERT_NE(logo.GetMask(), nullptr);
    // The corner is light grey in the file, so the mask makes it transparent.
    wxImage image = logo.ConvertToImage();
    // The mask hides one colour, and after the conversion the image answers for it pixel by pixel.
    // One point at the corner and one on the emblem show that the background is hidden and the
    // drawing is not.
    EXPECT_TRUE(image.IsTransparent(0, 0));
    EXPECT_FALSE(image.IsTransparent(60, 60)) << "the emblem is opaque";

    wxIcon icon = LoadIconResource("_ICO_MAIN", -1, -1);
    ASSERT_TRUE(icon.IsOk());
    // A size of -1 asks for the system's icon size, while 16 and 128 are taken as given. The tray
    // icon has a single image of 16 pixels, so there -1 gives 16 whatever the system's size is.
    EXPECT_EQ(icon.GetWidth(), wxSystemSettings::GetMetric(wxSYS_ICON_X));
    EXPECT_EQ(LoadIconResource("_ICO_MAIN", 16, 16).GetWidth(), 16);
    EXPECT_EQ(LoadIconResource("_ICO_MAIN", 128, 128).GetWidth(), 128);
    EXPECT_EQ(LoadIconResource("_ICO_TRAY", -1, -1).GetWidth(), 16) << "its only image";
}

// Under a German or Russian locale the window speaks that language, still fits
// its texts into the logo's width, and protects the same bytes as before: the
// locale set up for the window leaves the character type and the code page
// alone.
TEST(LanguageTest, TheSystemsReasonsComeInTheLanguageAndNeverAnswerForTheProgramsOwnTexts) {
    // Texts the C library's catalog has too, with words of its own.
    const struct {
        const char* lang;
        const char* outOfMemory;
        const char* unknown;
        const char* noSuchFile;
    } languages[] = {
        {"de_DE.UTF-8", "nicht genug Arbeitsspeicher", "Grund unbekannt",
         "Datei oder Verzeichnis nicht gefunden"},
        {"ru_RU.UTF-8", "недостаточно памяти", "причина неизвестна",
         "Нет такого файла или каталога"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.lang);
        unsetenv("LC_ALL");
        unsetenv("LANGUAGE");
        unsetenv("LC_MESSAGES");
        setenv("LANG", l.lang, 1);
        UseUserLocaleForWindow(VELMOR_BUILD_LOCALE_DIR);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "before the system's catalog is read" : "after");
            EXPECT_EQ(Localized("out of memory"), l.outOfMemory);
            EXPECT_EQ(Localized("unknown"), l.unknown);
            EXPECT_EQ(_("out of memory"), wxString::FromUTF8(l.outOfMemory));
            EXPECT_EQ(ErrorText(ENOENT), l.noSuchFile);
        }
        wxTranslations::Set(nullptr);
    }
    unsetenv("LANG");
    MessagesLanguage(wxString());
    MessagesInUtf8(false);
    EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
}

TEST(LanguageTest, TheWindowSpeaksTheUsersLanguageAndStillFitsItsTexts) {
    const struct {
        const char* locale;
        const char* language;
        const char* labels[4]; // the headings and the button
        const char* usage;
        const wchar_t* password;
        const char* says;
        const char* storeOpen; // %s: the store's path
    } languages[] = {
        {"de_DE.UTF-8",
         "de",
         {"Verwendung", "Passwort", "Verschlüsselt",
          "Verschlüsseltes Passwort in die Zwischenablage kopieren"},
         "1) Geben Sie Ihr Passwort ein (es wird beim Tippen verschlüsselt)\r\n"
         "2) Tragen Sie die verschlüsselte Zeichenfolge in Ihre profile.con ein",
         L"p\u00e4\u043f\u0430ss\u0440",
         "Zeichen 3, 4 und 7 des Passworts lassen sich in Codepage 1252 nicht speichern und "
         "werden zu Fragezeichen.",
         "Keine geschützte Zeichenfolge: %s ist für Gruppe oder andere zugänglich (Modus 0755); "
         "nötig ist 0700; daran wird nichts geändert (Abhilfe: chmod 700 '%s')"},
        {"ru_RU.UTF-8",
         "ru",
         {"Как пользоваться", "Пароль", "Зашифрованная строка",
          "Скопировать зашифрованный пароль в буфер обмена"},
         "1) Введите пароль (он шифруется по мере ввода)\r\n"
         "2) Укажите зашифрованную строку в своём profile.con",
         L"\u043f\u00e4",
         "Символ 2 пароля нельзя сохранить в кодовой странице 1251, он будет заменён похожим "
         "символом.",
         "Защищённой строки нет: %s доступен группе или другим пользователям (режим 0755); "
         "требуется 0700; ничего не изменено (исправление: chmod 700 '%s')"},
    };
    const wxString probe = wxString(L"\u00e4\u00df\u043f\u20ac\u00a9x");
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    const std::string ctypeBefore = ctype != nullptr ? ctype : "";
    const char* all = std::setlocale(LC_ALL, nullptr);
    const std::string allBefore = all != nullptr ? all : "C";
    for (const auto& l : languages) {
        SCOPED_TRACE(l.locale);
        TempDataHome home;
        unsetenv("LC_ALL");
        unsetenv("LANGUAGE");
        unsetenv("LC_MESSAGES");
        setenv("LANG", l.locale, 1);
        const unsigned codePage = AnsiCodePage();
        const SecureBytes bytesBefore = ToAnsiCodePage(probe);

        EXPECT_EQ(UseUserLocaleForWindow(VELMOR_BUILD_LOCALE_DIR), l.language);
        ctype = std::setlocale(LC_CTYPE, nullptr);
        EXPECT_EQ(ctype != nullptr ? ctype : "", ctypeBefore) << "the character type stays";
        EXPECT_EQ(AnsiCodePage(), codePage);
        const SecureBytes bytesAfter = ToAnsiCodePage(probe);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(bytesAfter.data()), bytesAfter.size()),
            std::string(reinterpret_cast<const char*>(bytesBefore.data()), bytesBefore.size()));

        g_logo = new wxBitmap(LoadBitmapResource("BMP_LOGO"));
        MyFrame* frame = new MyFrame;
        frame->Show();
        Flush();
        std::vector<wxString> labels;
        for (wxWindow* child : frame->GetChildren()) {
            if (!child->GetLabel().empty()) {
                labels.push_back(child->GetLabel());
            }
        }
        for (const char* label : l.labels) {
            EXPECT_NE(std::find(labels.begin(), labels.end(), wxString::FromUTF8(label)),
                      labels.end())
                << label;
        }
        EXPECT_NE(std::find(labels.begin(), labels.end(), wxString::FromUTF8(l.usage)),
                  labels.end());

        // The window keeps the logo's width, and every text fits in it.
        EXPECT_EQ(frame->GetClientSize().x, 500);
        EXPECT_EQ(frame->GetClientSize(), frame->GetSizer()->GetMinSize());
        const wxRect client(frame->GetClientSize());
        for (wxWindow* child : frame->GetChildren()) {
            SCOPED_TRACE(child->GetLabel());
            EXPECT_TRUE(client.Contains(child->GetRect())) << "outside the window";
            if (child->IsKindOf(wxCLASSINFO(wxStaticText)) ||
                child->IsKindOf(wxCLASSINFO(wxButton))) {
                EXPECT_GE(child->GetSize().x, child->GetBestSize().x) << "cut short";
            }
        }
        EXPECT_LE(frame->FindWindow(ID_COPY)->GetRect().GetRight(), 490);

        // The message line in the language, with the code page of the locale.
        wxTextCtrl* password = static_cast<wxTextCtrl*>(frame->FindWindow(ID_PASSWORD));
        wxTextCtrl* message = static_cast<wxTextCtrl*>(frame->FindWindow(ID_MESSAGE));
        password->SetValue(l.password);
        Flush();
        wxString said = message->GetValue();
        said.Replace(wxT("\n"), wxT(" "));
        EXPECT_EQ(said, wxString::FromUTF8(l.says));
        const wxTextCtrl* encrypted = static_cast<wxTextCtrl*>(frame->FindWindow(ID_ENCRYPTED));
        EXPECT_TRUE(IsLowerHex(encrypted->GetValue()));

        // The key store's own words are in the language too, whatever the
        // locale's character set (the test's may be ASCII), and a store
        // whose path is not UTF-8 (a Latin-1 "j\xfcrgen") leaves them
        // readable.
        const std::string latin1 = home.path() + "/j\xfcrgen";
        const std::string store = latin1 + "/velmor/protect";
        for (const std::string& dir : {latin1, latin1 + "/velmor", store}) {
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        }
        for (const std::string& open : {home.store(), store}) {
            SCOPED_TRACE(open);
            setenv("XDG_DATA_HOME", open == store ? latin1.c_str() : home.path().c_str(), 1);
            ASSERT_EQ(chmod(open.c_str(), 0755), 0);
            password->SetValue(open == store ? wxT("again") : wxT("another"));
            Flush();
            said = message->GetValue();
            said.Replace(wxT("\n"), wxT(" "));
            const wxString shown = open == store ? wxString::FromUTF8(home.path()) +
                                                       wxString(L"/j\u00fcrgen/velmor/protect")
                                                 : wxString::FromUTF8(home.store());
            // The reason first, with the store by its name; the command to
            // mend it and the line after it name the whole path.
            wxString storeOpen = wxString::FromUTF8(l.storeOpen);
            storeOpen.Replace(wxT("%s"), wxT("protect"), false);
            storeOpen.Replace(wxT("%s"), shown);
            EXPECT_EQ(said, storeOpen + wxT(" ") + shown);
            EXPECT_EQ(message->GetValue().AfterLast('\n'), shown);
            EXPECT_TRUE(encrypted->GetValue().empty());
        }
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);

        frame->Destroy();
        Flush();
        wxTranslations::Set(nullptr);
    }
    std::setlocale(LC_ALL, allBefore.c_str());
    unsetenv("LANG");
    EXPECT_EQ(_("Password"), wxT("Password")) << "English again";
}
// A catalog is data. A translation holding printf directives, or more
// placeholders than there are values, is shown as the text it is; a plural
// rule nested beyond any language's (which would overflow the toolkit's
// parser) leaves the catalog out, and the window speaks English.
TEST(LanguageTest, AHostileCatalogIsShownAsTextOrLeftOutAndNeverRun) {
    const std::string german = BuildCatalog("de");
    ASSERT_FALSE(german.empty());
    const auto entries = CatalogEntries(german);
    ASSERT_TRUE(!entries.empty() && entries[0].first.empty()) << "the header comes first";
    auto withSuffix = [&entries](const std::string& suffix) {
        auto changed = entries;
        for (std::size_t i = 1; i < changed.size(); ++i) {
            changed[i].second += suffix;
        }
        return changed;
    };
    auto withPluralRule = [&entries](const std::string& rule) {
        auto changed = entries;
        std::string& header = changed[0].second;
        const std::size_t start = header.find("Plural-Forms:") + 13;
        header.replace(start, header.find('\n', start) - start, " " + rule);
        return changed;
    };
    auto repeated = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) {
            all += text;
        }
        return all;
    };
    const struct {
        const char* what;
        std::vector<CatalogEntry> catalog;
        const char* suffix; // null: the catalog is left out
    } cases[] = {
        {"%n", withSuffix(" %n"), " %n"},
        {"%x, %p and %d", withSuffix(" %x%p%d"), " %x%p%d"},
        {"too many %s", withSuffix(" %s%s%s%s%s%s%s%s"), " %s%s%s%s%s%s%s%s"},
        {"positions out of range", withSuffix(" %1$n %99$s %"), " %1$n %99$s %"},
        {"Russian's plural rule",
         withPluralRule("nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
                        "(n%100<10 || n%100>=20) ? 1 : 2);"),
         ""},
        {"nested brackets",
         withPluralRule("nplurals=2; plural=" + repeated("(", 200000) + "n" +
                        repeated(")", 200000) + ";"),
         nullptr},
        {"a chain of ors", withPluralRule("nplurals=2; plural=" + repeated("n||", 200000) + "n;"),
         nullptr},
    };
    // The toolkit's checks of a format's arguments would stop the test with a
    // dialog: they are counted instead.
    static int s_asserts = 0;
    wxAssertHandler_t previous =
        wxSetAssertHandler([](const wxString&, int, const wxString&, const wxString&,
                              const wxString&) { ++s_asserts; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataHome home;
        const std::string dir = GermanCatalogFolder(home.path(), CompiledCatalogFile(c.catalog));
        ASSERT_FALSE(dir.empty());
        unsetenv("LC_ALL");
        unsetenv("LANGUAGE");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "de_DE.UTF-8", 1);
        s_asserts = 0;
        EXPECT_EQ(UseUserLocaleForWindow(dir), c.suffix != nullptr ? "de" : "en");

        g_logo = new wxBitmap(LoadBitmapResource("BMP_LOGO"));
        MyFrame* frame = new MyFrame;
        wxTextCtrl* password = static_cast<wxTextCtrl*>(frame->FindWindow(ID_PASSWORD));
        wxTextCtrl* message = static_cast<wxTextCtrl*>(frame->FindWindow(ID_MESSAGE));
        const wxString suffix = c.suffix != nullptr ? c.suffix : "";
        // A list of positions ("%s, %s", "%s and %s") in the sentence about
        // characters the code page lacks; then the reason for no string.
        password->SetValue(L"\u043fa\u043fa\u043f");
        Flush();
        wxString said = message->GetValue();
        said.Replace(wxT("\n"), wxT(" "));
        const wxString list = c.suffix != nullptr ? "Zeichen 1, 3" + suffix + " und 5" + suffix
                                                  : wxString("Characters 1, 3 and 5");
        EXPECT_TRUE(said.StartsWith(list)) << said;
        EXPECT_TRUE(said.EndsWith(suffix)) << said;
        EXPECT_NE(said.Find("1252"), wxNOT_FOUND) << said;

        ASSERT_EQ(chmod(home.store().c_str(), 0755), 0);
        password->SetValue("hunter2");
        Flush();
        said = message->GetValue();
        said.Replace(wxT("\n"), wxT(" "));
        EXPECT_TRUE(said.StartsWith(c.suffix != nullptr ? "Keine geschützte Zeichenfolge: "
                                                        : "No protected string: "))
            << said << "|" << message->GetValue();
        EXPECT_NE(said.Find(wxString::FromUTF8(home.store())), wxNOT_FOUND) << said;
        EXPECT_TRUE(said.EndsWith(suffix)) << said;
        EXPECT_EQ(s_asserts, 0);

        frame->Destroy();
        Flush();
        wxTranslations::Set(nullptr);
    }
    wxSetAssertHandler(previous);
    unsetenv("LANG");
    MessagesLanguage(wxString());
    MessagesInUtf8(false);
}
} // namespace

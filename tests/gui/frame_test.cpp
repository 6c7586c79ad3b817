// The main window in this process, under a real display (Xvfb in the suite).

#include "platform/ansi.h"
#include "platform/data_protection.h"
#include "platform/messages.h"
#include "platform/resources.h"
#include "platform/translations.h"
#include "src/image_panel.h"
#include "src/main_frame.h"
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
#include <wx/utils.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records the toolkit's log messages instead of showing them.
class RecordingLog : public wxLog {
public:
    std::vector<wxString> messages;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text); }
};

void Flush() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

bool IsLowerHex(const wxString& text) {
    return !text.empty() && text.length() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](wxUniChar c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_logo = new wxBitmap(LoadBitmapResource("BMP_LOGO"));
        frame = new MyFrame;
        password = static_cast<wxTextCtrl*>(frame->FindWindow(ID_PASSWORD));
        encrypted = static_cast<wxTextCtrl*>(frame->FindWindow(ID_ENCRYPTED));
        ASSERT_NE(password, nullptr);
        ASSERT_NE(encrypted, nullptr);
    }
    void TearDown() override {
        frame->Destroy();
        Flush();
        EXPECT_EQ(g_logo, nullptr) << "the frame deletes the logo";
    }

    // The same event the password control raises for a change of its text.
    bool SendText(int id) {
        wxCommandEvent event(wxEVT_TEXT, id);
        event.SetEventObject(frame->FindWindow(id));
        return frame->GetEventHandler()->ProcessEvent(event);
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
    EXPECT_EQ(style & (wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX), 0);
    EXPECT_EQ(style & (wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxCLIP_CHILDREN),
              wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxCLIP_CHILDREN);
    EXPECT_EQ(frame->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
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
        {ID_MESSAGE, "wxStaticText", "", "staticText", wxEXPAND | wxLEFT | wxRIGHT, 20, false},
        {0, nullptr, nullptr, nullptr, 0, 0, false}, // the 10 x 10 spacer
        {ID_COPY, "wxButton", "Copy Encrypted Password to Clipboard", "button", wxALL, 10, false},
    };
    const wxSizerItemList& items = frame->GetSizer()->GetChildren();
    ASSERT_EQ(items.size(), std::size(expected));
    ASSERT_EQ(frame->GetChildren().size(), std::size(expected) - 1);
    auto child = frame->GetChildren().begin();
    int index = 0;
    for (wxSizerItem* item : items) {
        const auto& e = expected[index++];
        SCOPED_TRACE(index);
        EXPECT_EQ(item->GetProportion(), 0);
        EXPECT_EQ(item->GetFlag(), e.flags);
        EXPECT_EQ(item->GetBorder(), e.border);
        if (e.className == nullptr) {
            ASSERT_TRUE(item->IsSpacer());
            EXPECT_EQ(item->GetSpacer(), wxSize(10, 10));
            continue;
        }
        wxWindow* window = item->GetWindow();
        ASSERT_NE(window, nullptr);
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
    EXPECT_EQ(frame->GetClientSize(), frame->GetSizer()->GetMinSize());
    EXPECT_NE(frame->GetSize(), wxSize(500, 400));
    // Nothing else is wider than the logo: the banner fills the width exactly.
    EXPECT_EQ(frame->GetClientSize().x, 500);
    EXPECT_EQ(banner->GetSize(), wxSize(500, 120));
    EXPECT_EQ(banner->GetPosition(), wxPoint(0, 0));
    // Both fields span the column less 20 pixels on each side.
    for (wxWindow* field : {static_cast<wxWindow*>(password), static_cast<wxWindow*>(encrypted)}) {
        EXPECT_EQ(field->GetPosition().x, 20);
        EXPECT_EQ(field->GetSize().x, 460);
    }
    EXPECT_EQ(frame->FindWindow(ID_COPY)->GetPosition().x, 10);
}

TEST_F(FrameTest, EveryChangeOfThePasswordReplacesTheProtectedString) {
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
    EXPECT_NE(first, second) << "the same password is protected anew";
    EXPECT_EQ(first.length(), second.length());

    password->AppendText("!");
    Flush();
    EXPECT_EQ(encrypted->GetValue().length(), second.length() + 2) << "one byte more";
    EXPECT_EQ(encrypted->GetInsertionPoint(), 0) << "the field shows the string's start";
}

// Each change lays the whole protected string out again, so its cost grows
// with the password's length; it must grow in proportion. Word-first wrapping
// of the one long hex word grew with the square of it: typing 10,000
// characters at full speed then took the window most of an hour to catch up.
TEST_F(FrameTest, AChangeCostsInProportionToThePasswordsLength) {
    frame->Show();
    Flush();
    auto costOfAChange = [&](size_t length) {
        password->SetValue(wxString(length, 'x'));
        Flush();
        std::vector<double> seconds;
        for (int i = 0; i < 7; ++i) {
            wxStopWatch watch;
            password->AppendText("y");
            Flush();
            seconds.push_back(watch.TimeInMicro().ToDouble() / 1e6);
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
    EXPECT_FALSE(SendText(ID_ENCRYPTED)) << "no handler for the output's own change";
    EXPECT_EQ(encrypted->GetValue(), shown);

    // Writing the output raises its change event, which ends unhandled.
    int outputEvents = 0;
    encrypted->Bind(wxEVT_TEXT, [&](wxCommandEvent& event) {
        ++outputEvents;
        event.Skip();
    });
    SendText(ID_PASSWORD);
    EXPECT_EQ(outputEvents, 1);
    EXPECT_NE(encrypted->GetValue(), shown);
}

TEST_F(FrameTest, TheButtonCopiesTheOutputAsItStands) {
    auto click = [&] {
        wxCommandEvent event(wxEVT_BUTTON, ID_COPY);
        EXPECT_TRUE(frame->GetEventHandler()->ProcessEvent(event));
    };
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
    click();
    EXPECT_EQ(clipboard(), copied) << "with no string, what the clipboard held stays";
}

// The line under the output says what the user must know, and only that.
TEST_F(FrameTest, TheMessageLineSaysWhyThereIsNoStringOrWhatWillNotSurvive) {
    wxWindow* message = frame->FindWindow(ID_MESSAGE);
    wxWindow* copy = frame->FindWindow(ID_COPY);
    ASSERT_NE(message, nullptr);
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
         wxT("\u043f\u00e4"), true,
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
        EXPECT_EQ(IsLowerHex(encrypted->GetValue()), c.protects) << encrypted->GetValue();
        EXPECT_EQ(copy->IsEnabled(), c.protects);
        wxString said = message->GetLabel();
        said.Replace(wxT("\n"), wxT(" ")); // wrapped to the window's width
        if (std::string(c.says).empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.Find(wxString::FromUTF8(c.says)), wxNOT_FOUND) << said;
        }
        EXPECT_EQ(said.Find(wxT("\u043f")), wxNOT_FOUND) << "never shows the password";
    }
    unsetenv("LC_ALL");
}

TEST_F(FrameTest, ACopyIsConfirmedForAWhile) {
    wxWindow* message = frame->FindWindow(ID_MESSAGE);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    password->SetValue(wxT("\u043f1"));
    Flush();
    const wxString warning = message->GetLabel();
    ASSERT_FALSE(warning.empty());
    wxCommandEvent click(wxEVT_BUTTON, ID_COPY);
    frame->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(message->GetLabel(), "Copied to the clipboard.");
    wxStopWatch watch;
    while (message->GetLabel() != warning && watch.Time() < MyFrame::kCopiedMessageMs + 3000) {
        wxMilliSleep(50);
        Flush();
    }
    EXPECT_EQ(message->GetLabel(), warning) << "the warning comes back";
    EXPECT_GE(watch.Time(), MyFrame::kCopiedMessageMs - 500);
    unsetenv("LC_ALL");
}

// A password pasted with its line end (from a terminal or a password
// manager) keeps only its first line, as Windows' single-line fields do.
TEST_F(FrameTest, PastedLineEndsAreNotPartOfThePassword) {
    for (const wxString& pasted : {wxString("hunter2\n"), wxString("hunter2\r\n"),
                                   wxString("hunter2\rsecond"), wxString("hunter2\nsecond\n")}) {
        password->SetValue(wxEmptyString);
        password->WriteText(pasted);
        Flush();
        EXPECT_EQ(password->GetValue(), "hunter2");
        DATA_BLOB in{static_cast<DWORD>(encrypted->GetValue().length() / 2), nullptr};
        std::vector<unsigned char> blob(in.cbData);
        const std::string hex = encrypted->GetValue().ToStdString();
        for (std::size_t i = 0; i < blob.size(); ++i) {
            blob[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        }
        in.pbData = blob.data();
        DATA_BLOB out{};
        ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &out));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData),
                  std::string("hunter2\0", 8));
        LocalFree(out.pbData);
    }
}

TEST(BannerTest, AnInvalidLogoIsReportedAndGivesNoMinimumSize) {
    TempDataHome home;
    RecordingLog* log = new RecordingLog;
    wxLog* previous = wxLog::SetActiveTarget(log);
    g_logo = new wxBitmap(LoadBitmapResource("NO_SUCH_BITMAP"));
    wxLog::SetActiveTarget(previous);
    ASSERT_EQ(log->messages.size(), 1u);
    EXPECT_NE(log->messages[0].Find("NO_SUCH_BITMAP"), wxNOT_FOUND);
    delete log;
    EXPECT_FALSE(g_logo->IsOk());

    MyFrame* frame = new MyFrame;
    wxWindow* banner = frame->FindWindow(ID_LOGO);
    EXPECT_EQ(banner->GetMinSize(), wxDefaultSize);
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
    EXPECT_TRUE(image.IsTransparent(0, 0));
    EXPECT_FALSE(image.IsTransparent(60, 60)) << "the emblem is opaque";

    wxIcon icon = LoadIconResource("_ICO_MAIN", -1, -1);
    ASSERT_TRUE(icon.IsOk());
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
            EXPECT_EQ(wxGetTranslation("out of memory"), wxString::FromUTF8(l.outOfMemory));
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
         "Символ 2 пароля нельзя сохранить в кодовой странице 1251, он станет вопросительным "
         "знаком.",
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
        wxWindow* message = frame->FindWindow(ID_MESSAGE);
        password->SetValue(l.password);
        Flush();
        wxString said = message->GetLabel();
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
            said = message->GetLabel();
            said.Replace(wxT("\n"), wxT(" "));
            const wxString shown = open == store ? wxString::FromUTF8(home.path()) +
                                                       wxString(L"/j\u00fcrgen/velmor/protect")
                                                 : wxString::FromUTF8(home.store());
            wxString storeOpen = wxString::FromUTF8(l.storeOpen);
            storeOpen.Replace(wxT("%s"), shown);
            EXPECT_EQ(said, storeOpen);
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
} // namespace

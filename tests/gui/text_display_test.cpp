// A field set up by ShowTextExactly, as the window's output field is, read
// back from what it draws. Under a real display (Xvfb in the suite); the suite
// runs it at the display's own scale and again with GDK_DPI_SCALE=1.5.

#include "platform/text_display.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lets the toolkit lay out and draw what changed: sizes are settled on the
// display's frame clock, not at once.
void Flush() {
    for (int i = 0; i < 10; ++i) {
        wxTheApp->ProcessPendingEvents();
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
        g_usleep(5000);
    }
}

// `length` hex digits, the same on every run.
std::string RandomHex(size_t length) {
    std::mt19937 random(20240611);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += "0123456789abcdef"[random() % 16];
    }
    return text;
}

std::string Repeat(const std::string& part, size_t length) {
    std::string text;
    while (text.size() < length) {
        text += part;
    }
    return text.substr(0, length);
}

// A widget as it draws itself, in its own coordinates.
class Picture {
public:
    explicit Picture(GtkWidget* widget)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                               gtk_widget_get_allocated_width(widget),
                                               gtk_widget_get_allocated_height(widget))) {
        cairo_t* cr = cairo_create(m_surface);
        gtk_widget_draw(widget, cr);
        cairo_destroy(cr);
        cairo_surface_flush(m_surface);
        std::map<uint32_t, int> counts;
        for (int y = 0; y < Height(); ++y) {
            for (int x = 0; x < Width(); ++x) {
                ++counts[At(x, y)];
            }
        }
        for (const auto& [colour, count] : counts) {
            if (count > counts[m_background]) {
                m_background = colour;
            }
        }
    }
    ~Picture() { cairo_surface_destroy(m_surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int Width() const { return cairo_image_surface_get_width(m_surface); }
    int Height() const { return cairo_image_surface_get_height(m_surface); }
    uint32_t At(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
    // The commonest colour: what the text stands on.
    uint32_t Background() const { return m_background; }

    // Pixels in the rectangle that stand out from the background: drawn
    // marks, not the faint edge of a neighbouring glyph's smoothing.
    int Ink(const GdkRectangle& area) const {
        int ink = 0;
        for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, Height()); ++y) {
            for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, Width()); ++x) {
                const uint32_t pixel = At(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    const int a = (pixel >> shift) & 0xFF;
                    const int b = (m_background >> shift) & 0xFF;
                    if (std::abs(a - b) > 64) {
                        ++ink;
                        break;
                    }
                }
            }
        }
        return ink;
    }

private:
    cairo_surface_t* m_surface;
    uint32_t m_background = 0;
};

// The output field as the window makes it: 460 pixels of a 500-pixel column,
// 100 high at least, in a window fitted once.
class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, wxT("field"), wxDefaultPosition, wxDefaultSize,
                            wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU);
        frame->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        field = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxTE_CHARWRAP);
        ASSERT_TRUE(ShowTextExactly(field));
        field->SetMinSize(wxSize(400, 100));
        field->SetBackgroundColour(frame->GetBackgroundColour());
        wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
        column->Add(500, 10);
        column->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
        column->Add(500, 10);
        frame->SetSizer(column, true);
        column->Fit(frame);
        frame->Show();
        Flush();
        view = GTK_TEXT_VIEW(field->GetConnectWidget());
        scrolled = GTK_SCROLLED_WINDOW(field->GetHandle());
    }
    void TearDown() override {
        frame->Destroy();
        Flush();
    }

    void Show(const std::string& text) {
        field->SetValue(wxString::FromUTF8(text.c_str()));
        Flush();
        ASSERT_EQ(field->GetValue().utf8_string(), text);
    }

    // The field's lines as it wraps them: [start, end) character offsets.
    std::vector<std::pair<int, int>> Lines() {
        std::vector<std::pair<int, int>> lines;
        GtkTextIter at;
        gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &at);
        while (!gtk_text_iter_is_end(&at)) {
            GtkTextIter next = at;
            if (!gtk_text_view_forward_display_line(view, &next)) {
                gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(view), &next);
            }
            lines.emplace_back(gtk_text_iter_get_offset(&at), gtk_text_iter_get_offset(&next));
            at = next;
        }
        return lines;
    }

    GtkTextIter At(int offset) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(view), &iter, offset);
        return iter;
    }

    // Where the character at `offset` stands in the view, in its coordinates.
    GdkRectangle Place(int offset) {
        GtkTextIter iter = At(offset);
        GdkRectangle place;
        gtk_text_view_get_iter_location(view, &iter, &place);
        gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, place.x, place.y,
                                              &place.x, &place.y);
        return place;
    }

    // How wide each character stands, at its widest, where it does not end
    // a line.
    std::map<char, int> Widths(const std::string& text,
                               const std::vector<std::pair<int, int>>& lines) {
        std::map<char, int> widths;
        for (const auto& [start, end] : lines) {
            for (int i = start; i + 1 < end; ++i) {
                widths[text[i]] = std::max(widths[text[i]], Place(i).width);
            }
        }
        return widths;
    }

    // Scrolls the line of the character at `offset` to the top, or as near
    // as the end of the text lets it.
    void ScrollTo(int offset) {
        GtkTextIter iter = At(offset);
        GdkRectangle place;
        gtk_text_view_get_iter_location(view, &iter, &place);
        GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
        gtk_adjustment_set_value(vertical, place.y);
        Flush();
    }

    // The text area's right edge, in the view's coordinates.
    int TextRight() {
        GdkRectangle visible;
        gtk_text_view_get_visible_rect(view, &visible);
        int right = 0;
        int top = 0;
        gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET,
                                              visible.x + visible.width, visible.y, &right, &top);
        return right;
    }

    std::string Clipboard(GdkAtom which) {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(which));
        std::string copied = text != nullptr ? text : "<nothing>";
        g_free(text);
        return copied;
    }

    wxFrame* frame = nullptr;
    wxTextCtrl* field = nullptr;
    GtkTextView* view = nullptr;
    GtkScrolledWindow* scrolled = nullptr;
};

const struct {
    const char* name;
    std::string text;
} kStrings[] = {
    // Every break falls after a letter, where Pango would add a hyphen.
    {"letters only", Repeat("abcdef", 600)},
    {"letters and digits", Repeat("a11b4e03bf", 600)},
    {"as long as a short password's", RandomHex(262)},
    {"a long password's", RandomHex(2000)},
    // Hyphens of its own, some at a line's end, are part of the text.
    {"hyphens of its own", Repeat("abcde-", 600)},
};

bool IsLetter(char c) {
    return c >= 'a' && c <= 'f';
}

// What each line draws is its own characters and nothing after them, and what
// the field gives as its text, to the program and to select-and-copy, is the
// string itself.
TEST_F(TextFieldTest, TheFieldDrawsAndCopiesExactlyItsText) {
    std::printf("[ figure ] screen resolution %.0f dpi (GDK_DPI_SCALE=%s)\n",
                gdk_screen_get_resolution(gdk_screen_get_default()),
                std::getenv("GDK_DPI_SCALE") != nullptr ? std::getenv("GDK_DPI_SCALE") : "unset");
    int breaksAfterAnyLetter = 0;
    for (const auto& string : kStrings) {
        SCOPED_TRACE(string.name);
        Show(string.text);

        const auto lines = Lines();
        ASSERT_GE(lines.size(), 3u) << "the string wraps";
        const std::map<char, int> widths = Widths(string.text, lines);
        std::string joined;
        int breaksAfterLetters = 0;
        int breaksAfterHyphens = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto [start, end] = lines[i];
            const std::string line = string.text.substr(start, end - start);
            SCOPED_TRACE("line " + std::to_string(i) + ": " + line);
            joined += line;
            if (i + 1 < lines.size()) {
                breaksAfterLetters += IsLetter(line.back()) ? 1 : 0;
                breaksAfterHyphens += line.back() == '-' ? 1 : 0;
            }

            ScrollTo(start);
            const GdkRectangle last = Place(end - 1);
            const GdkRectangle head = Place(start);
            const Picture picture(GTK_WIDGET(view));
            ASSERT_GE(last.y, 0) << "the line is in view";
            ASSERT_LE(last.y + last.height, picture.Height()) << "the line is in view";

            // The last character's box also holds what Pango adds after it:
            // its own width is that of the same character anywhere else.
            const int width = widths.at(string.text[end - 1]);
            ASSERT_GT(width, 0);
            const GdkRectangle characters{head.x, last.y, last.x + width - head.x, last.height};
            EXPECT_GT(picture.Ink(characters), 0) << "the line's characters are drawn";
            EXPECT_GT(picture.Ink({last.x, last.y, width, last.height}), 0)
                << "its last character is drawn";
            // One pixel of the last glyph's smoothing may spill past its box.
            const int after = last.x + width + 1;
            const GdkRectangle rest{after, last.y, TextRight() - after, last.height};
            EXPECT_EQ(picture.Ink(rest), 0) << "something is drawn after the line's last character";
        }
        EXPECT_EQ(joined, string.text) << "the lines are the string, in order";
        std::printf("[ figure ] %s: %zu lines, %d broken after a letter, %d after a hyphen\n",
                    string.name, lines.size(), breaksAfterLetters, breaksAfterHyphens);
        breaksAfterAnyLetter += breaksAfterLetters;
        if (string.text.find('-') != std::string::npos) {
            EXPECT_GT(breaksAfterHyphens, 0) << "a line ends with a hyphen of the text";
        }
    }

    EXPECT_GT(breaksAfterAnyLetter, 0) << "some line breaks after a letter";

    for (const auto& string : kStrings) {
        SCOPED_TRACE(string.name);
        Show(string.text);
        // Ctrl+A and Ctrl+C inside the field, as its key bindings take them.
        gtk_widget_grab_focus(GTK_WIDGET(view));
        EXPECT_TRUE(gtk_bindings_activate(G_OBJECT(view), GDK_KEY_a, GDK_CONTROL_MASK));
        EXPECT_TRUE(gtk_bindings_activate(G_OBJECT(view), GDK_KEY_c, GDK_CONTROL_MASK));
        Flush();
        EXPECT_EQ(Clipboard(GDK_SELECTION_CLIPBOARD), string.text);
        EXPECT_EQ(Clipboard(GDK_SELECTION_PRIMARY), string.text) << "the selection, to paste";
        EXPECT_EQ(field->GetValue().utf8_string(), string.text);
    }
}

// The window is fitted once, so the field cannot grow: a string longer than
// it shows has a scroll bar beside it, and scrolling reaches its last line.
TEST_F(TextFieldTest, AllOfTheTextCanBeReached) {
    for (const auto& string : kStrings) {
        SCOPED_TRACE(string.name);
        Show(string.text);
        GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
        const int end = static_cast<int>(string.text.size()) - 1;
        const GdkRectangle field = {0, 0, gtk_widget_get_allocated_width(GTK_WIDGET(view)),
                                    gtk_widget_get_allocated_height(GTK_WIDGET(view))};
        auto inView = [&](const GdkRectangle& place) {
            return place.y >= 0 && place.y + place.height <= field.height;
        };
        if (gtk_adjustment_get_upper(vertical) <= gtk_adjustment_get_page_size(vertical)) {
            EXPECT_TRUE(inView(Place(end))) << "it fits: its end is in view";
            continue;
        }
        EXPECT_FALSE(inView(Place(end))) << "the end is below the field";

        GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(scrolled);
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(gtk_widget_get_mapped(bar));
        // A bar of its own, beside the text: not one drawn over it only while
        // the pointer moves there.
        int barLeft = 0;
        int barTop = 0;
        ASSERT_TRUE(
            gtk_widget_translate_coordinates(bar, GTK_WIDGET(view), 0, 0, &barLeft, &barTop));
        EXPECT_GE(barLeft, field.width) << "the scroll bar lies over the text";
        const Picture whole(GTK_WIDGET(scrolled));
        int barX = 0;
        int barY = 0;
        gtk_widget_translate_coordinates(bar, GTK_WIDGET(scrolled), 0, 0, &barX, &barY);
        const GdkRectangle barArea{barX, barY, gtk_widget_get_allocated_width(bar),
                                   gtk_widget_get_allocated_height(bar)};
        EXPECT_GT(barArea.width, 0);
        EXPECT_GT(whole.Ink(barArea), 0) << "the scroll bar is drawn";

        gtk_adjustment_set_value(vertical, gtk_adjustment_get_upper(vertical) -
                                               gtk_adjustment_get_page_size(vertical));
        Flush();
        const GdkRectangle last = Place(end);
        ASSERT_TRUE(inView(last)) << "scrolled to the end, the last character is in view";
        const Picture picture(GTK_WIDGET(view));
        EXPECT_GT(picture.Ink(last), 0) << "and drawn";
    }
}

} // namespace

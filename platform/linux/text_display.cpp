// GTK 3 shows a multi-line text control as a GtkTextView in a
// GtkScrolledWindow; a single-line one is a GtkEntry.
//
// Pango (1.44 and later) ends a line that breaks inside a word with a hyphen
// when the character before the break is a letter of most scripts. The hex
// digits a to f are Latin letters, so a long hex string wrapped at any
// character shows hyphens that are not in it. Pango leaves them out for text
// under a false insert-hyphens attribute, but GTK 3's text view builds its
// layouts from its tags and its default attributes only, and neither has such
// a property (GTK 4's tags do); a Pango context carries no attributes, and no
// font, font feature or style property bears on it. What the view does offer
// is its drawing: it draws each run of glyphs through GTK's own text renderer,
// and a run that Pango ended with a hyphen is marked so
// (PANGO_ANALYSIS_FLAG_NEED_HYPHEN), with the hyphen as its last glyph in
// logical order. While a field set up here draws, that glyph is drawn as no
// glyph: the line keeps its layout (the hyphen's width stays blank), and the
// buffer, selection and copies are the text itself, as they always were.
//
// The renderer is GTK's private class, found by its type name (GTK 3 is in
// maintenance; tests/gui/text_display_test.cpp reads what the field draws).

#include "platform/text_display.h"

#include <wx/debug.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

namespace {

using DrawGlyphItem = void (*)(PangoRenderer*, const char*, PangoGlyphItem*, int, int);

// GTK's own way of drawing a run, once the renderer's class is hooked.
DrawGlyphItem g_toolkitDrawGlyphItem = nullptr;

// The text view being drawn that shows its text exactly, or null.
GtkWidget* g_exactView = nullptr;

// Whether `glyph` is what the font shows for a hyphen: Pango appends U+2010
// where the font has it, and U+002D otherwise.
bool IsHyphenGlyph(PangoFont* font, PangoGlyph glyph) {
    hb_font_t* shaper = font != nullptr ? pango_font_get_hb_font(font) : nullptr;
    if (shaper == nullptr) {
        return false;
    }
    for (const hb_codepoint_t hyphen : {hb_codepoint_t{0x2010}, hb_codepoint_t{0x2D}}) {
        hb_codepoint_t found = 0;
        if (hb_font_get_nominal_glyph(shaper, hyphen, &found) && found == glyph) {
            return true;
        }
    }
    return false;
}

void DrawGlyphItemExactly(PangoRenderer* renderer, const char* text, PangoGlyphItem* run, int x,
                          int y) {
    const PangoAnalysis& analysis = run->item->analysis;
    const int count = run->glyphs->num_glyphs;
    if (g_exactView != nullptr && (analysis.flags & PANGO_ANALYSIS_FLAG_NEED_HYPHEN) != 0 &&
        count > 0) {
        // The logical end is the right end left to right, the left end right
        // to left.
        const int end = analysis.level % 2 == 0 ? count - 1 : 0;
        if (IsHyphenGlyph(analysis.font, run->glyphs->glyphs[end].glyph)) {
            PangoGlyphItem* shown = pango_glyph_item_copy(run);
            shown->glyphs->glyphs[end].glyph = PANGO_GLYPH_EMPTY;
            g_toolkitDrawGlyphItem(renderer, text, shown, x, y);
            pango_glyph_item_free(shown);
            return;
        }
    }
    g_toolkitDrawGlyphItem(renderer, text, run, x, y);
}

// GTK registers its text renderer's class when a text view first draws.
// Draws a scratch view offscreen, so that it is there.
void DrawScratchView() {
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "0", -1);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(view, cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
}

// Routes the drawing of every run through DrawGlyphItemExactly, once.
bool HookTextRenderer() {
    if (g_toolkitDrawGlyphItem != nullptr) {
        return true;
    }
    const char* const name = "GtkTextRenderer";
    GType type = g_type_from_name(name);
    if (type == 0) {
        DrawScratchView();
        type = g_type_from_name(name);
    }
    if (type == 0 || !g_type_is_a(type, PANGO_TYPE_RENDERER)) {
        g_warning("the text view's renderer (%s) was not found", name);
        return false;
    }
    // Referenced for the rest of the process: the hook lives in the class.
    auto* renderer = static_cast<PangoRendererClass*>(g_type_class_ref(type));
    if (renderer->draw_glyph_item == nullptr) {
        g_warning("the text view's renderer (%s) draws no runs of its own", name);
        return false;
    }
    g_toolkitDrawGlyphItem = renderer->draw_glyph_item;
    renderer->draw_glyph_item = DrawGlyphItemExactly;
    return true;
}

// Around the view's own drawing (the draw signal runs its class handler
// between the two).
gboolean BeginExactDraw(GtkWidget* view, cairo_t*, gpointer) {
    g_exactView = view;
    return FALSE;
}

gboolean EndExactDraw(GtkWidget*, cairo_t*, gpointer) {
    g_exactView = nullptr;
    return FALSE;
}

} // namespace

bool ShowTextExactly(wxTextCtrl* field) {
    wxCHECK_MSG(field != nullptr, false, wxT("no field"));
    GtkWidget* view = field->GetConnectWidget();
    if (!GTK_IS_TEXT_VIEW(view)) {
        // A single line is laid out without breaks: nothing is added to it.
        return true;
    }
    // Overlay scroll bars show only while the pointer moves over the field:
    // text past its bottom would be there with nothing to say so. A scroll
    // bar of its own shows whenever the text does not fit.
    GtkWidget* scrolled = field->GetHandle();
    if (GTK_IS_SCROLLED_WINDOW(scrolled)) {
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
        // A field two lines high still has room for its scroll bar: the
        // theme's slider (40 px in Adwaita) would be taller than the field.
        GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled));
        if (bar != nullptr) {
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(css, "slider { min-height: 12px; }", -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(bar),
                                           GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        }
    }
    if (!HookTextRenderer()) {
        g_warning("a wrapped line of the text field may end with a hyphen that is not in its text");
        return false;
    }
    static const char* const kSetUp = "velmor-shows-text-exactly";
    if (g_object_get_data(G_OBJECT(view), kSetUp) == nullptr) {
        g_object_set_data(G_OBJECT(view), kSetUp, view);
        g_signal_connect(view, "draw", G_CALLBACK(BeginExactDraw), nullptr);
        g_signal_connect_after(view, "draw", G_CALLBACK(EndExactDraw), nullptr);
    }
    return true;
}

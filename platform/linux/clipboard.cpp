#include "platform/clipboard.h"

#include <wx/string.h>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#ifdef GDK_WINDOWING_WAYLAND
namespace {

// The text this program offers on GTK's clipboard; null once another program
// has taken the clipboard.
gchar* g_offered = nullptr;

void GiveText(GtkClipboard*, GtkSelectionData* selection, guint, gpointer text) {
    gtk_selection_data_set_text(selection, static_cast<const gchar*>(text), -1);
}

void DropText(GtkClipboard*, gpointer text) {
    if (text == g_offered) {
        g_offered = nullptr;
    }
    g_free(text);
}

} // namespace
#endif

#ifdef GDK_WINDOWING_WAYLAND
// Offers `text` while the program runs, never handing it to a clipboard
// manager (gtk_clipboard_set_text would store it at exit).
static void Offer(const char* text) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gchar* copy = g_strdup(text);
    if (gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                    static_cast<guint>(count), GiveText, DropText, copy)) {
        g_offered = copy;
    } else {
        g_free(copy);
    }
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
}

static bool OnWayland() {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}
#endif

bool CopyWhereTheToolkitCannot(const wxString& text) {
#ifdef GDK_WINDOWING_WAYLAND
    if (OnWayland()) {
        Offer(text.utf8_str());
        return true;
    }
#endif
    (void)text;
    return false;
}

void ForgetLostClipboard() {
#ifdef GDK_WINDOWING_WAYLAND
    // Compositors with a clipboard manager of their own (Weston's) copy what
    // a program offers and keep it after the program ends, and put their copy
    // back when the program withdraws its offer: what they keep is made an
    // empty text instead, and handed over before the program goes.
    if (g_offered != nullptr && OnWayland()) {
        Offer("");
        for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        gdk_display_flush(gdk_display_get_default());
    }
#endif
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    // Null when a window of another program owns the clipboard.
    GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (window == nullptr || window == owner) {
            continue;
        }
        // What GTK itself does when it sees the clipboard go: drop the claim.
        GdkEventSelection event{};
        event.type = GDK_SELECTION_CLEAR;
        event.window = window;
        event.selection = GDK_SELECTION_CLIPBOARD;
        event.time = GDK_CURRENT_TIME;
        GTK_WIDGET_GET_CLASS(widget)->selection_clear_event(widget, &event);
    }
    g_list_free(toplevels);
#endif
}

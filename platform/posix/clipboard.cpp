#include "clipboard.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

void ForgetLostClipboard() {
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

/* A floor for start-up: a bare GTK 3 window with one label, ending after its
   first draw. */
#include <gtk/gtk.h>
#include <unistd.h>

static gboolean quit(gpointer data) {
    (void)data;
    _exit(0);
    return G_SOURCE_REMOVE;
}

static gboolean drawn(GtkWidget* widget, cairo_t* cr, gpointer data) {
    (void)widget;
    (void)cr;
    (void)data;
    g_idle_add(quit, NULL);
    return FALSE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Velmor Password Encrypt");
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("Usage"));
    g_signal_connect(window, "draw", G_CALLBACK(drawn), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

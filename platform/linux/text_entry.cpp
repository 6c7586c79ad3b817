// GTK 3 shows a single-line text control as a GtkEntry. Every insertion into
// it (a paste, a drop, an input method's commit, the toolkit's own writes)
// passes through the editable's insert-text signal before the text changes;
// a paste has removed the selection by then, so the field's length then is
// what the insertion adds to.

#include "platform/text_entry.h"

#include <wx/debug.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

wxDEFINE_EVENT(EVT_INSERTION_REFUSED, wxCommandEvent);

namespace {

void InsertFirstLine(GtkEditable* editable, const gchar* text, gint length, gint* position,
                     gpointer data) {
    // `length` is in bytes, or -1 for a text ended by its NUL.
    gint end = 0;
    while ((length < 0 || end < length) && text[end] != 0 && text[end] != '\n' &&
           text[end] != '\r') {
        ++end;
    }
    // The buffer keeps at most GTK_ENTRY_BUFFER_MAX_SIZE bytes with the NUL
    // that ends them, and would cut a longer line short without a word: a
    // password other than the one given. Such a line is refused whole, with
    // the bell GTK rings when a field takes less than it was given.
    const gsize held = gtk_entry_buffer_get_bytes(gtk_entry_get_buffer(GTK_ENTRY(editable)));
    if (held + static_cast<gsize>(end) + 1 > GTK_ENTRY_BUFFER_MAX_SIZE) {
        g_signal_stop_emission_by_name(editable, "insert-text");
        gtk_widget_error_bell(GTK_WIDGET(editable));
        // Told after the insertion's handling, from the toolkit's queue.
        auto* field = static_cast<wxTextCtrl*>(data);
        wxCommandEvent refused(EVT_INSERTION_REFUSED, field->GetId());
        refused.SetEventObject(field);
        wxPostEvent(field, refused);
        return;
    }
    if ((length < 0 ? text[end] == 0 : end == length)) {
        return; // no line break: the text goes in as it is
    }
    // In its place, the first line alone (nothing when the text begins with
    // a break). The insertion that replaces it comes through here again,
    // with no break left, and raises the change.
    g_signal_stop_emission_by_name(editable, "insert-text");
    if (end > 0) {
        gtk_editable_insert_text(editable, text, end, position);
    }
}

} // namespace

void KeepFirstLineOfInsertions(wxTextCtrl* field) {
    wxCHECK_RET(field != nullptr, wxT("no field"));
    GtkWidget* entry = field->GetConnectWidget();
    wxCHECK_RET(GTK_IS_ENTRY(entry), wxT("not a single-line field"));
    const char* const mark = "velmor-first-line-only";
    if (g_object_get_data(G_OBJECT(entry), mark) == nullptr) {
        g_signal_connect(entry, "insert-text", G_CALLBACK(InsertFirstLine), field);
        g_object_set_data(G_OBJECT(entry), mark, entry);
    }
}

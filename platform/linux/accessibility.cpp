// GTK's accessibility objects (ATK), which reach screen readers through AT-SPI.

#include "platform/accessibility.h"

#include <wx/stattext.h>
#include <wx/window.h>

#include <gtk/gtk.h>

void DescribeAsLink(wxWindow* window, const wxString& name) {
    AtkObject* accessible = gtk_widget_get_accessible(window->GetConnectWidget());
    if (accessible != nullptr) {
        atk_object_set_name(accessible, name.utf8_str());
        atk_object_set_role(accessible, ATK_ROLE_LINK);
    }
}

void NameAfter(wxWindow* control, wxStaticText* label) {
    GtkWidget* widget = control->GetConnectWidget();
    // The label-for relation, and the name it implies.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label->GetHandle()), widget);
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (accessible != nullptr) {
        atk_object_set_name(accessible, label->GetLabel().utf8_str());
    }
}

void AnnounceText(wxWindow* line, const wxString& text) {
    AtkObject* accessible = gtk_widget_get_accessible(line->GetConnectWidget());
    if (accessible == nullptr) {
        return;
    }
    // The description follows the line: a reader that watches it hears the
    // change (object:property-change:accessible-description).
    const wxScopedCharBuffer utf8 = text.utf8_str();
    atk_object_set_description(accessible, utf8.data());
    // ATK 2.46 and later can ask for a message to be read out as it is
    // (object:announcement), as a live region's change is.
    if (!text.empty() && g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0) {
        g_signal_emit_by_name(accessible, "announcement", utf8.data());
    }
}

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

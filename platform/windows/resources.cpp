// The executable's own resources, through the toolkit.

#include "platform/resources.h"

wxBitmap LoadBitmapResource(const char* name) {
    return wxBitmap(wxString(name), wxBITMAP_TYPE_BMP_RESOURCE);
}

wxIcon LoadIconResource(const char* name, int width, int height) {
    return wxIcon(wxString(name), wxBITMAP_TYPE_ICO_RESOURCE, width, height);
}

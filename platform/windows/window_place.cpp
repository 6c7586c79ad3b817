#include "platform/window_place.h"

#include <wx/toplevel.h>

// Windows counts a window's frame in its size before it is shown.
void CentreWithFrame(wxTopLevelWindow* window) {
    window->Centre(wxBOTH);
}

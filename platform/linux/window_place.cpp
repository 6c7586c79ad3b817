// On X11 the window manager draws the frame (title bar and borders) around a
// top-level window once it is mapped, and GTK learns its size only then. A
// window centred before that is centred as if it had no frame, and shows half
// the title bar's height below the centre. A window manager that follows the
// EWMH says beforehand how large the frame will be (_NET_REQUEST_FRAME_EXTENTS
// answered with _NET_FRAME_EXTENTS on the window); without a window manager
// there is no frame. Elsewhere (Wayland) the compositor places the window.

#include "platform/window_place.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

#ifdef GDK_WINDOWING_X11
// The 32-bit items of `window`'s property of `type` (Xlib hands each over in
// a long), at most `most` of them; false when the window has no such property
// or it holds another type or format.
bool ReadProperty32(Display* display, Window window, Atom property, Atom type, long most,
                    std::vector<long>& items) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool read = false;
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (actual == type && format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            items.assign(values, values + count);
            read = true;
        }
        XFree(data);
    }
    return read;
}

// Whether the window manager running says it answers the request.
bool ManagerAnswersFrameRequests(Display* display) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    std::vector<long> atoms;
    if (!ReadProperty32(display, DefaultRootWindow(display), supported, XA_ATOM, 4096, atoms)) {
        return false;
    }
    return std::any_of(atoms.begin(), atoms.end(),
                       [request](long atom) { return static_cast<Atom>(atom) == request; });
}

// The frame's left, right, top and bottom widths, once the manager has put
// them on the window.
bool ReadFrameExtents(Display* display, Window window, long extents[4]) {
    const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    std::vector<long> values;
    if (!ReadProperty32(display, window, property, XA_CARDINAL, 4, values) || values.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        extents[i] = values[i] >= 0 && values[i] < 1000 ? values[i] : 0;
    }
    return true;
}

// The frame the manager will draw around `widget`, asked for and waited for
// a short while; none when no manager answers.
bool FrameExtents(GtkWidget* widget, long extents[4]) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) {
        return false;
    }
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window xid = GDK_WINDOW_XID(window);
    if (!ManagerAnswersFrameRequests(display)) {
        return false;
    }
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xid;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &request);
    XFlush(display);
    for (int tries = 0; tries < 50; ++tries) {
        if (ReadFrameExtents(display, xid, extents)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
#endif

} // namespace

void CentreWithFrame(wxTopLevelWindow* window) {
    long extents[4] = {0, 0, 0, 0}; // left, right, top, bottom
#ifdef GDK_WINDOWING_X11
    // A window GTK has not made yet (it makes it as it first shows) has no
    // frame to ask about: realizing it early would keep the toolkit from
    // fitting it to its controls' final fonts as it shows.
    if (!FrameExtents(window->GetHandle(), extents)) {
        window->Centre(wxBOTH);
        return;
    }
#else
    window->Centre(wxBOTH);
    return;
#endif
    const int index = wxDisplay::GetFromWindow(window);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    const wxSize size = window->GetSize();
    // The frame's outer corner goes where the window is moved to.
    const int width = size.x + int(extents[0] + extents[1]);
    const int height = size.y + int(extents[2] + extents[3]);
    window->Move(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

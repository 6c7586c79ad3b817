// A panel that draws a bitmap it does not own, aligned inside its client area.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

// The logo shown by the banner: created at start-up, deleted by the main window.
extern wxBitmap* g_logo;

// Where an image of `image` size sits inside `area` for the alignment flags:
// centred (truncating toward zero), right or bottom aligned, or at the origin.
// A centre flag wins over right or bottom; offsets may be negative.
wxPoint AlignedOffset(const wxSize& area, const wxSize& image, int align);

class wxImagePanel : public wxPanel {
public:
    explicit wxImagePanel(wxWindow* parent);

    void OnPaint(wxPaintEvent& event);
    // Shows or hides the focus indicator.
    void OnFocus(wxFocusEvent& event);

private:
    wxBitmap* m_bitmap;
    int m_align;

    DECLARE_EVENT_TABLE()
};

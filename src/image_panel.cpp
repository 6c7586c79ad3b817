#include "src/image_panel.h"

#include "src/control_ids.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>

wxBitmap* g_logo = nullptr;

BEGIN_EVENT_TABLE(wxImagePanel, wxPanel)
EVT_PAINT(wxImagePanel::OnPaint)
EVT_SET_FOCUS(wxImagePanel::OnFocus)
EVT_KILL_FOCUS(wxImagePanel::OnFocus)
END_EVENT_TABLE()

wxPoint AlignedOffset(const wxSize& area, const wxSize& image, int align) {
    wxPoint offset(0, 0);
    if (align & wxALIGN_CENTER_HORIZONTAL) {
        offset.x = (area.x - image.x) / 2;
    } else if (align & wxALIGN_RIGHT) {
        offset.x = area.x - image.x;
    }
    if (align & wxALIGN_CENTER_VERTICAL) {
        offset.y = (area.y - image.y) / 2;
    } else if (align & wxALIGN_BOTTOM) {
        offset.y = area.y - image.y;
    }
    return offset;
}

wxImagePanel::wxImagePanel(wxWindow* parent)
    // It wants every key, Enter and Space included, which Windows would
    // otherwise keep for the dialog navigation of the frame; its keys are
    // handled by the frame (and Tab moves on from there).
    : wxPanel(parent, ID_LOGO, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxNO_BORDER | wxWANTS_CHARS, wxT("panel")),
      m_bitmap(g_logo), m_align(wxALIGN_CENTER) {
    if (m_bitmap->IsOk()) {
        SetMinSize(m_bitmap->GetSize());
    }
    SetDoubleBuffered(true);
}

void wxImagePanel::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (m_bitmap->IsOk()) {
        const wxPoint at = AlignedOffset(GetClientSize(), m_bitmap->GetSize(), m_align);
        dc.DrawBitmap(*m_bitmap, at.x, at.y, true);
    }
    if (HasFocus()) {
        wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(GetClientSize()).Deflate(2));
    }
}

void wxImagePanel::OnFocus(wxFocusEvent& event) {
    Refresh();
    event.Skip();
}

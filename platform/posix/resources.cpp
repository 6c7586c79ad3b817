// Bitmaps and icons from the files the build embedded, loaded the way the
// toolkit loads them from Windows resources.

#include "resources.h"

#include "embedded_resources.h"

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <climits>
#include <cstdlib>

// Both loaders look the name up among the embedded files, decode the bytes through a memory stream
// into a wxImage, and convert that to the toolkit's type. A name not found and data that will not
// decode both leave the result invalid, so one IsOk() test near the end of each logs either
// failure.
wxBitmap LoadBitmapResource(const char* name) {
    wxBitmap bitmap;
    const EmbeddedResource* resource = FindEmbeddedResource(name);
    if (resource != nullptr) {
        wxMemoryInputStream stream(resource->data, resource->size);
        wxImage image;
        if (image.LoadFile(stream, wxBITMAP_TYPE_BMP)) {
            bitmap = wxBitmap(image);
        }
    }
    if (!bitmap.IsOk()) {
        wxLogError(_("Can't load bitmap '%s' from resources! Check .rc file."), name);
        return bitmap;
    }
    // Light grey is the transparent colour of bitmaps loaded from resources.
    bitmap.SetMask(new wxMask(bitmap, wxColour(192, 192, 192)));
    return bitmap;
}

wxIcon LoadIconResource(const char* name, int width, int height) {
    // The toolkit's handler list is shared by the whole program, so ICO is registered only if
    // absent; AddHandler takes ownership.
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr) {
        wxImage::AddHandler(new wxICOHandler);
    }
    if (width < 0) {
        width = wxSystemSettings::GetMetric(wxSYS_ICON_X);
    }
    if (height < 0) {
        height = wxSystemSettings::GetMetric(wxSYS_ICON_Y);
    }
    wxIcon icon;
    const EmbeddedResource* resource = FindEmbeddedResource(name);
    if (resource != nullptr) {
        // The image closest to the size asked for, as Windows chooses.
        wxMemoryInputStream stream(resource->data, resource->size);
        const int count = wxImage::GetImageCount(stream, wxBITMAP_TYPE_ICO);
        wxImage best;
        int bestDistance = INT_MAX;
        for (int index = 0; index < count; ++index) {
            // Each decode moves the shared stream on, so the next starts again from the file's
            // beginning.
            stream.SeekI(0);
            wxImage image;
            if (!image.LoadFile(stream, wxBITMAP_TYPE_ICO, index)) {
                continue;
            }
            // Asked for 32x32, a 48x48 image scores 16 + 16 = 32 and so does a 16x16 one; the
            // strict comparison keeps whichever comes first.
            const int distance =
                std::abs(image.GetWidth() - width) + std::abs(image.GetHeight() - height);
            if (distance < bestDistance) {
                best = image;
                bestDistance = distance;
            }
        }
        // The chosen image is not scaled, so the icon's size can differ from the one asked for.
        if (best.IsOk()) {
            icon.CopyFromBitmap(wxBitmap(best));
        }
    }
    if (!icon.IsOk()) {
        wxLogError(_("Failed to load icon \"%s\" from resources."), name);
    }
    return icon;
}

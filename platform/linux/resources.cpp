// Bitmaps and icons from the files the build embedded, loaded the way the
// toolkit loads them from Windows resources.

#include "platform/resources.h"

#include "platform/linux/embedded_resources.h"
#include "platform/messages.h"

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

std::uint32_t U32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The logo's own format, uncompressed 8 bits per pixel with a colour table,
// decoded directly: the general BMP reader costs several times more at
// start-up. Anything else is left to the toolkit's reader.
bool DecodePaletteBitmap(const EmbeddedResource& resource, wxImage& image) {
    const unsigned char* file = resource.data;
    if (resource.size < 54 || file[0] != 'B' || file[1] != 'M' || U32(file + 14) != 40) {
        return false;
    }
    const unsigned char* info = file + 14;
    const auto width = static_cast<std::int32_t>(U32(info + 4));
    const auto height = static_cast<std::int32_t>(U32(info + 8));
    const unsigned bits = info[14] | info[15] << 8;
    const std::uint32_t compression = U32(info + 16);
    std::uint32_t colours = U32(info + 32);
    colours = colours == 0 ? 256 : colours;
    const std::uint32_t offset = U32(file + 10);
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t(3);
    if (bits != 8 || compression != 0 || width <= 0 || height == 0 || colours > 256 ||
        54 + 4 * std::size_t(colours) > offset ||
        offset + stride * static_cast<std::size_t>(std::abs(height)) > resource.size) {
        return false;
    }
    const unsigned char* table = info + 40;
    const int rows = std::abs(height);
    image.Create(width, rows, false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < rows; ++y) {
        // Rows are stored bottom-up when the height is positive.
        const unsigned char* row = file + offset + stride * (height > 0 ? rows - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            const unsigned index = row[x] < colours ? row[x] : 0;
            const unsigned char* entry = table + 4 * index;
            *rgb++ = entry[2];
            *rgb++ = entry[1];
            *rgb++ = entry[0];
        }
    }
    return true;
}

// The index of the icon image closest to the size asked for, from the icon
// file's directory, as Windows chooses it.
int ClosestIconImage(const EmbeddedResource& resource, int width, int height) {
    const unsigned char* file = resource.data;
    if (resource.size < 6) {
        return -1;
    }
    const int count = file[4] | file[5] << 8;
    int best = -1;
    int bestDistance = INT_MAX;
    for (int i = 0; i < count && 6 + 16 * std::size_t(i + 1) <= resource.size; ++i) {
        const unsigned char* entry = file + 6 + 16 * i;
        const int w = entry[0] == 0 ? 256 : entry[0];
        const int h = entry[1] == 0 ? 256 : entry[1];
        const int distance = std::abs(w - width) + std::abs(h - height);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

wxBitmap LoadBitmapResource(const char* name) {
    wxBitmap bitmap;
    const EmbeddedResource* resource = FindEmbeddedResource(name);
    if (resource != nullptr) {
        wxImage image;
        wxMemoryInputStream stream(resource->data, resource->size);
        if (DecodePaletteBitmap(*resource, image) || image.LoadFile(stream, wxBITMAP_TYPE_BMP)) {
            // Light grey is the transparent colour of bitmaps loaded from resources.
            image.SetMaskColour(192, 192, 192);
            bitmap = wxBitmap(image);
        }
    }
    if (!bitmap.IsOk()) {
        wxLogError(wxT("%s"),
                   FillText(_("Can't load bitmap '%s' from resources! Check .rc file."), {name}));
    }
    return bitmap;
}

wxIcon LoadIconResource(const char* name, int width, int height) {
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
    const int index = resource != nullptr ? ClosestIconImage(*resource, width, height) : -1;
    if (index >= 0) {
        wxMemoryInputStream stream(resource->data, resource->size);
        wxImage image;
        if (image.LoadFile(stream, wxBITMAP_TYPE_ICO, index)) {
            icon.CopyFromBitmap(wxBitmap(image));
        }
    }
    if (!icon.IsOk()) {
        wxLogError(wxT("%s"), FillText(_("Failed to load icon \"%s\" from resources."), {name}));
    }
    return icon;
}

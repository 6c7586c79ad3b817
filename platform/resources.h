// Images carried inside the executable, asked for by resource name.
//
// On Windows they are the executable's own resources, loaded by the toolkit.
// Elsewhere the build embeds the same files and these functions read them, with
// the toolkit's Windows behaviour: a bitmap gets a mask that makes light grey
// (192, 192, 192) transparent, and an icon asked for with size -1 is the image
// of the system's standard icon size. A name that cannot be loaded gives an
// invalid image and the toolkit's own error message.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

wxBitmap LoadBitmapResource(const char* name);
wxIcon LoadIconResource(const char* name, int width = -1, int height = -1);

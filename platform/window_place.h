// Where the main window first shows.
#pragma once

class wxTopLevelWindow;

// Centres `window`, still hidden, on the work area of its display, with the
// frame a window manager draws around it (title bar and borders) counted in,
// so that the window as the user sees it is centred.
void CentreWithFrame(wxTopLevelWindow* window);

// Leaving the clipboard alone once another program has taken it.
//
// The toolkit empties the clipboard at exit when it still holds the
// program's text. On X11, GTK keeps its own list of the selections the
// program once claimed, and the toolkit's clipboard never updates it when
// another program takes the clipboard; destroying the toolkit's clipboard
// window at exit would then empty the clipboard under the other program.
#pragma once

class wxString;

// On Wayland the toolkit's clipboard offers other programs nothing but a time
// stamp; GTK's own clipboard works there. Puts `text` on GTK's clipboard and
// returns true on Wayland; returns false, doing nothing, where the toolkit's
// clipboard is the one to use (X11, Windows).
bool CopyWhereTheToolkitCannot(const wxString& text);

// Makes the toolkit forget a claim on the clipboard that another program has
// since taken over. The program's own text, if it is still on the clipboard,
// stays there and is emptied at exit as usual (on Wayland, taken back here).
// Nothing to do on Windows.
void ForgetLostClipboard();

#include "platform/clipboard.h"

// The toolkit's Windows clipboard checks that it still owns the clipboard
// before it empties it at exit.
void ForgetLostClipboard() {}

bool CopyWhereTheToolkitCannot(const wxString&) {
    return false;
}

/*
 * Zeroes each character first, as clearing alone can leave them in memory.
 */
#include "platform/secure_bytes.h"

#include <wx/string.h>

void WipeString(wxString& text) {
    for (wxString::iterator it = text.begin(); it != text.end(); ++it) {
        *it = wxT('\0');
    }
    text.clear();
}

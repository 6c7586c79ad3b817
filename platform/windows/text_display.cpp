#include "platform/text_display.h"

// Windows' edit control wraps a long word at any character and draws no
// hyphen at the break; a multi-line control keeps its vertical scroll bar
// (shown, or greyed while the text fits) beside the text. Nothing to change.
bool ShowTextExactly(wxTextCtrl*) {
    return true;
}

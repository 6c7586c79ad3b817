#include "platform/text_entry.h"

// Windows' single-line edit control pastes the first line of the clipboard's
// text by itself. Nothing to change.
void KeepFirstLineOfInsertions(wxTextCtrl*) {}

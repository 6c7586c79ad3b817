// What goes into a single-line text field.
#pragma once

class wxTextCtrl;

// Text put into the single-line `field` at once (a paste, a drop, an input
// method's whole word) goes in up to its first line break (CR or LF) only:
// that first line replaces the selection at the caret, and the rest of the
// field stays as it was. This is what Windows' single-line edit control does
// with a paste. Call it once, after creating the field.
void KeepFirstLineOfInsertions(wxTextCtrl* field);

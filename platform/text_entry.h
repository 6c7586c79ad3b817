// What goes into a single-line text field.
#pragma once

#include <wx/event.h>

class wxTextCtrl;

// Text put into the single-line `field` at once (a paste, a drop, an input
// method's whole word) goes in up to its first line break (CR or LF) only:
// that first line replaces the selection at the caret, and the rest of the
// field stays as it was, however long the line. (A Windows edit control's own
// paste is not relied on: Wine's cuts at a line feed only, and at its limit of
// characters.) GTK's field cannot grow beyond 65534 bytes of UTF-8: a first
// line that would not fit whole does not go in at all, and the field stays as
// it was, and the field sends EVT_INSERTION_REFUSED (a command event with the
// field's id, which goes up to its parent). Call it after creating the field;
// calling it again changes nothing.
void KeepFirstLineOfInsertions(wxTextCtrl* field);

wxDECLARE_EVENT(EVT_INSERTION_REFUSED, wxCommandEvent);

// Showing a text control's text as it is: no mark the text does not hold,
// and all of it within reach.
#pragma once

class wxTextCtrl;

// Draws the field's text with no hyphen or other mark that is not in it, and
// lets a multi-line field show its scroll bar whenever its text does not fit,
// so that the whole text can be reached. Its value, selection and copies are
// untouched: they never held such marks. Call it after creating the field;
// calling it again changes nothing. Returns false, with a warning on the
// standard error, when the toolkit cannot be made to leave the marks out: the
// field then draws them as the toolkit does, its scroll bar set up all the
// same.
bool ShowTextExactly(wxTextCtrl* field);

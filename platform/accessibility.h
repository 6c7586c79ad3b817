// What assistive technology (screen readers) is told about controls whose
// role or name the toolkit cannot give on its own.
#pragma once

class wxWindow;
class wxStaticText;
class wxString;

// Announces `window` as a link named `name`.
void DescribeAsLink(wxWindow* window, const wxString& name);

// Announces `control` by the text of `label`, the heading above it.
void NameAfter(wxWindow* control, wxStaticText* label);

// Tells screen readers that `line`, a line of text that says what the user
// must know now, has changed to `text`, so that they read it out as it comes
// (as a polite live region is read). Empty text (the line cleared) is not
// read out.
void AnnounceText(wxWindow* line, const wxString& text);

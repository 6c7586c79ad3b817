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

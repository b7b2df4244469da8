// Names, descriptions and keyboard focus of toolkit windows as assistive technology sees them.
#pragma once

class wxString;
class wxWindow;

// The name a screen reader announces for `window`, whatever its title or picture says.
void SetAccessibleName(wxWindow* window, const wxString& name);
// The longer text read after the name (the report's content, or what the view is doing).
void SetAccessibleDescription(wxWindow* window, const wxString& description);
wxString AccessibleName(wxWindow* window);
wxString AccessibleDescription(wxWindow* window);
// Whether a click gives `window` the keyboard focus; the keyboard always can.
void SetFocusOnClick(wxWindow* window, bool takesFocus);
bool FocusOnClick(wxWindow* window);

// The preview's problem lines: a native list whose rows are wrapping labels, so that screen readers meet each line as a list item with its text.
#pragma once

#include <wx/arrstr.h>
#include <wx/nativewin.h>

class ProblemList : public wxNativeWindow {
public:
    // `height`: the list's height in pixels; it scrolls past it and wraps lines at its width.
    ProblemList(wxWindow* parent, int height);

    // Shows these lines (plain text), one row each, in place of the last ones.
    void Set(const wxArrayString& lines);
    const wxArrayString& GetStrings() const { return lines_; }
    wxString GetString(unsigned index) const { return index < lines_.size() ? lines_[index] : wxString(); }
    unsigned GetCount() const { return unsigned(lines_.size()); }
    bool IsEmpty() const { return lines_.empty(); }

private:
    GtkWidget* list_ = nullptr;
    wxArrayString lines_;
};

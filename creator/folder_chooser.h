// The folder chooser of "Ouvrir une skin...", remembering where it started.
#pragma once

#include <wx/dirdlg.h>

// GTK's folder chooser keeps neither its starting folder nor a folder set from code where
// GetPath reads them; this one keeps both, so the choice can also be made without the
// native dialog (the tests answer it that way).
class FolderChooser : public wxDirDialog {
public:
    FolderChooser(wxWindow* parent, const wxString& message, const wxString& start)
        : wxDirDialog(parent, message, start, wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize,
                      wxS("dirdlg")),
          start_(start)
    {
    }
    const wxString& StartFolder() const { return start_; }
    void Choose(const wxString& folder) { m_path = folder; }

private:
    wxString start_;
};

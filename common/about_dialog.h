// The small About dialog both programs show: logo, name and version, maker, credits.
#pragma once

#include <wx/dialog.h>

class AboutDialog : public wxDialog {
public:
    // The title and the name-and-version line are the only texts that differ between
    // the two programs; each passes its own from common/program_info.h.
    AboutDialog(wxWindow* parent, const wxString& title, const wxString& nameAndVersion);
    ~AboutDialog() override;
};

// The main window's report view: an HTML view that tells assistive technology what it shows.
#pragma once

#include "common/report_window.h"

class ReportView : public ReportWindow {
public:
    ReportView(wxWindow* parent, const wxPoint& pos, const wxSize& size);

    // Each page shown also becomes the view's accessible description: the report's text, or
    // "Chargement en cours" while the progress bar is shown.
    bool SetPage(const wxString& source) override;
    bool LoadPage(const wxString& location) override;

private:
    void Describe(bool loading);
};

// The text a screen reader gets for a page whose visible text is `text`: its lines without
// the layout's blank ones and runs of spaces.
wxString ReportDescription(const wxString& text);

// The forecast report's HTML view as the viewer shows it, and the same page drawn into a bitmap.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/html/htmlwin.h>

#include <string>

class wxBitmap;

// Borderless, without scroll bars or selection, white where the page gives no background.
class ReportWindow : public wxHtmlWindow {
public:
    ReportWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size);

    // The page at the window's client size with the pixels its painting gives: the body's
    // background picture tiled (on white if it has none), the page's cells over it.
    wxBitmap DrawPage();

    // The body's background picture, as a page sets it when it is read.
    void SetHTMLBackgroundImage(const wxBitmapBundle& picture) override;

    // Besides the in-memory files, the view opens the files under `folder` (ending with
    // '/'), and nothing else a page names.
    void AllowFilesUnder(const std::string& folder) { allowedFolder_ = folder; }

    wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType type, const wxString& url, wxString* redirect) const override;

private:
    bool Allowed(const wxString& url) const;

    std::string allowedFolder_;

    // The toolkit keeps the body's background to itself; drawing into a bitmap needs it too.
    wxBitmapBundle background_;
};

// The report's HTML view and its drawing into a bitmap.
#include "common/report_window.h"

#include "common/memory_files.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/graphics.h>
#include <wx/uri.h>

#include <climits>
#include <cstdlib>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

ReportWindow::ReportWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxHtmlWindow(parent, wxID_ANY, pos, size, wxHW_SCROLLBAR_NEVER | wxHW_NO_SELECTION, "htmlWindow")
{
    SetBorders(0);
    SetBackgroundColour(*wxWHITE);
}

void ReportWindow::SetHTMLBackgroundImage(const wxBitmapBundle& picture)
{
    background_ = picture;
    wxHtmlWindow::SetHTMLBackgroundImage(picture);
}

namespace {

// The path with every link and "..", or empty when it does not exist.
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

bool ReportWindow::Allowed(const wxString& url) const
{
    const wxString scheme = wxURI(url).GetScheme().Lower();
    // A name without a scheme is looked for beside the page first (in memory for the
    // report), then on the disk from the current folder: it is judged where it is found
    // beside the page, and a memory location only when the memory file is there.
    if (scheme.empty())
        return !m_FS->GetPath().empty() && wxURI(m_FS->GetPath() + url).HasScheme() && Allowed(m_FS->GetPath() + url);
    if (scheme == "memory")
        return MemoryFileExists(url.Mid(scheme.size() + 1));
    if (scheme != "file" || allowedFolder_.empty())
        return false;
    const std::string folder = realPath(allowedFolder_);
    const std::string file = realPath(std::string(wxFileSystem::URLToFileName(url).GetFullPath().utf8_str()));
    return !folder.empty() && !file.empty() && file.compare(0, folder.size() + 1, folder + "/") == 0;
}

wxHtmlOpeningStatus ReportWindow::OnOpeningURL(wxHtmlURLType, const wxString& url, wxString*) const
{
    // Page text is filled in from outside and may name any location.
    return Allowed(url) ? wxHTML_OPEN : wxHTML_BLOCK;
}

wxBitmap ReportWindow::DrawPage()
{
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return wxBitmap();
    wxBitmap picture(size, 24);
    wxMemoryDC dc(picture);
#ifdef __WXGTK3__
    // A window's text follows the screen's anti-aliasing and hinting; a bitmap's would
    // follow cairo's defaults, and the same glyphs would get other edges.
    if (wxGraphicsContext* context = dc.GetGraphicsContext())
        if (auto* cairo = static_cast<cairo_t*>(context->GetNativeContext()))
            if (const cairo_font_options_t* options = gdk_screen_get_font_options(gdk_screen_get_default()))
                cairo_set_font_options(cairo, options);
#endif
    // The same steps as the window's own painting: a background picture with holes (or
    // none) goes over the window's colour, tiled from the page's corner.
    const wxBitmap tile = background_.IsOk() ? background_.GetBitmapFor(this) : wxBitmap();
    if (!tile.IsOk() || tile.GetMask()) {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
    if (tile.IsOk() && tile.GetWidth() > 0 && tile.GetHeight() > 0)
        for (int x = 0; x < size.x; x += tile.GetWidth())
            for (int y = 0; y < size.y; y += tile.GetHeight())
                dc.DrawBitmap(tile, x, y, true);
    if (wxHtmlContainerCell* cells = GetInternalRepresentation()) {
        dc.SetMapMode(wxMM_TEXT);
        dc.SetBackgroundMode(wxTRANSPARENT);
        wxHtmlRenderingInfo info;
        wxDefaultHtmlRenderingStyle style;
        info.SetStyle(&style);
        cells->Draw(dc, 0, 0, 0, size.y - 1, info);
    }
    dc.SelectObject(wxNullBitmap);
    return picture;
}

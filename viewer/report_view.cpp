// The report view and what it tells assistive technology.
#include "viewer/report_view.h"

#include "viewer/accessibility.h"
#include "viewer/settings.h"

#include <wx/tokenzr.h>

namespace {

// The loading page is the one page that shows the progress bar.
bool isLoadingPage(const wxString& source)
{
    return source.Contains("prgbar.gif");
}

}  // namespace

ReportView::ReportView(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : ReportWindow(parent, pos, size)
{
    SetAccessibleName(this, wxString::FromUTF8("Prévisions"));
    // The template's folder: a template may show pictures that lie beside it.
    AllowFilesUnder(Settings.ProgramFolder);
}

bool ReportView::SetPage(const wxString& source)
{
    const bool shown = wxHtmlWindow::SetPage(source);
    Describe(isLoadingPage(source));
    return shown;
}

bool ReportView::LoadPage(const wxString& location)
{
    const bool shown = wxHtmlWindow::LoadPage(location);
    Describe(false);
    return shown;
}

void ReportView::Describe(bool loading)
{
    SetAccessibleDescription(this, loading ? wxString::FromUTF8("Chargement en cours") : ReportDescription(ToText()));
}

wxString ReportDescription(const wxString& text)
{
    wxString described;
    for (wxStringTokenizer lines(text, "\n"); lines.HasMoreTokens();) {
        wxString line;
        bool space = false;
        // A no-break space lays the page out; to a reader it is a space like any other.
        for (wxUniChar c : lines.GetNextToken()) {
            if (c == ' ' || c == '\t' || c == '\r' || c == wxUniChar(0xA0)) {
                space = !line.empty();
            } else {
                if (space)
                    line += ' ';
                space = false;
                line += c;
            }
        }
        if (line.empty())
            continue;
        if (!described.empty())
            described += '\n';
        described += line;
    }
    return described;
}

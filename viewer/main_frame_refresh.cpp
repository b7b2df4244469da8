// The main window's refresh button: fetch the chosen town's forecast and show its report.
#include "viewer/main_frame.h"

#include "viewer/core/forecast.h"
#include "viewer/core/service_address.h"
#include "viewer/forecast_transfer.h"
#include "viewer/my_app.h"

#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

namespace {

const char* const LoadingPageHtml =
    "<html><body background=\"memory:HtmlBkgrnd.bmp\"><font color=\"#FFFFFF\" size=\"5\"><center><b>"
    "&nbsp;<br>&nbsp;<br>Chargement en cours,<br>patientez...<br>&nbsp;<br>"
    "<img src=\"memory:prgbar.gif\"></b></center></font></body></html>";

const char* const ErrorPageHtml =
    "<html><body background=\"memory:HtmlBkgrnd.bmp\"><font color=\"#FFFFFF\" size=\"3\"><center><b>"
    "&nbsp;<br>&nbsp;<br>Erreur lors de la lecture des données</b></center></font></body></html>";

// The forecast record and the in-memory files are shared by the whole program, so the
// guard is too: a click that arrives through a transfer's yield starts nothing.
bool refreshInProgress = false;

// Everything after the guard; the window may go away during any transfer.
void runRefresh(MainFrame* frame)
{
    wxWeakRef<MainFrame> self(frame);
    // A service on this machine (the local relay) may answer with a page it keeps while the
    // machine is off line; asking whether the machine is on line only matters elsewhere.
    if (needsOnlineCheck(CurrentServiceBaseUrl()) && !wxGetApp().IsOnline()) {
        wxMessageBox(wxString::FromUTF8("Cirrane n'a détecté aucune connection active à internet.\n"
                                        "Vous devez d'abord établir cette connection avant de "
                                        "pouvoir actualiser les données."),
                     wxString::FromUTF8("Pas de connection..."), wxOK | wxICON_EXCLAMATION);
        return;
    }

    // Shown while the transfers yield between their blocks.
    frame->htmlWindow->SetPage(wxString::FromUTF8(LoadingPageHtml));

    if (!forecast.DownloadPage()) {
        if (!self || TransfersAbandoned())
            return;
        wxMessageBox(wxString::FromUTF8("Erreur lors du chargement de la page."),
                     wxString::FromUTF8("Erreur"), wxOK | wxICON_EXCLAMATION);
        if (self)
            frame->htmlWindow->SetPage(wxString::FromUTF8(ErrorPageHtml));
        return;
    }
    if (!self || TransfersAbandoned())
        return;
    forecast.Parse();
    forecast.DownloadPictures();
    if (!self || TransfersAbandoned())
        return;
    forecast.Render();
    // A picture the view cannot read is left out of the report; the toolkit would also say
    // so in a box of its own, and the refresh has told every failed picture already.
    wxLogNull quiet;
    frame->htmlWindow->LoadPage(wxS("memory:Page.htm"));
}

}  // namespace

void MainFrame::OnRefresh(wxCommandEvent&)
{
    if (refreshInProgress)
        return;
    refreshInProgress = true;
    ResumeTransfers();

    // Closing the window during a refresh would delete it under this handler: the close
    // waits, the transfers are dropped, and the window closes once the handler unwinds.
    bool closeAsked = false;
    auto holdClose = [&closeAsked](wxCloseEvent& event) {
        if (!event.CanVeto()) {
            AbandonTransfers();
            event.Skip();
            return;
        }
        event.Veto();
        closeAsked = true;
        AbandonTransfers();
    };
    Bind(wxEVT_CLOSE_WINDOW, holdClose);
    wxWeakRef<MainFrame> self(this);

    struct Finish {
        bool& running;
        ~Finish()
        {
            running = false;
            ResumeTransfers();
        }
    } finish{refreshInProgress};

    runRefresh(this);

    if (!self)
        return;
    Unbind(wxEVT_CLOSE_WINDOW, holdClose);
    if (closeAsked)
        Close(false);
}


// Building the skinned main window and its painting, dragging, close and minimise.
#include "viewer/main_frame.h"

#include "common/skin.h"
#include "common/skin_pieces.h"
#include "common/wx_text.h"
#include "data/icons/cirrane.xpm"
#include "viewer/core/report_template.h"
#include "common/memory_files.h"
#include "viewer/picture_only_button.h"
#include "viewer/report_view.h"
#include "viewer/shaped_window_visual.h"
#include "viewer/settings.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/html/htmlwin.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/region.h>
#include <wx/utils.h>

extern const unsigned char prgbar_gif[];
extern const std::size_t prgbar_gif_size;

const wxWindowID ButtonIds[5] = {wxNewId(), wxNewId(), wxNewId(), wxNewId(), wxNewId()};

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_PAINT(MainFrame::OnPaint)
    EVT_LEFT_DOWN(MainFrame::OnMouseDown)
    EVT_LEFT_UP(MainFrame::OnMouseUp)
    EVT_MOTION(MainFrame::OnMouseMove)
    EVT_MOUSE_CAPTURE_LOST(MainFrame::OnCaptureLost)
    EVT_BUTTON(ButtonIds[0], MainFrame::OnCloseButton)
    EVT_BUTTON(ButtonIds[1], MainFrame::OnMinimize)
    EVT_BUTTON(ButtonIds[2], MainFrame::OnSettings)
    EVT_BUTTON(ButtonIds[3], MainFrame::OnRefresh)
    EVT_BUTTON(ButtonIds[4], MainFrame::OnAbout)
wxEND_EVENT_TABLE()

namespace {

wxPoint initialPosition()
{
    if (Settings.WindPosX == kNoSavedPosition)
        return wxDefaultPosition;
    return wxPoint(Settings.WindPosX, Settings.WindPosY);
}

wxString fromPath(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.c_str());
}

// A skin name is a file name in the "Skins" folder; one that climbs out of it is not a
// skin of ours.
bool isPlainFileName(const std::string& name)
{
    return name.find('/') == std::string::npos && name != ".." && name != ".";
}

void reportUnreadableSkin()
{
    wxMessageBox(wxString::FromUTF8("Impossible de lire le fichier skin."),
                 wxString::FromUTF8("Erreur"), wxOK | wxICON_ERROR);
}

}  // namespace

namespace {

wxString findSkinIn(const wxString& folder, const std::string& skinName)
{
    if (!isPlainFileName(skinName))
        return wxString();
    const wxString wanted = ToWx(skinName) + ".hab";
    if (wxFileExists(folder + wanted))
        return folder + wanted;
    // A settings file written on a case-insensitive system may say "default" for
    // "Default.hab". Of several such files the first by name wins, so the choice does
    // not depend on the order the folder lists them in.
    wxLogNull quiet;
    wxDir dir;
    if (!wxDir::Exists(folder) || !dir.Open(folder))
        return wxString();
    wxString match;
    wxString entry;
    for (bool more = dir.GetFirst(&entry, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&entry)) {
        if (entry.IsSameAs(wanted, false) && (match.empty() || entry < match))
            match = entry;
    }
    return match.empty() ? wxString() : folder + match;
}

}  // namespace

wxString FindNamedSkin(const std::string& programFolder, const std::string& skinName)
{
    return findSkinIn(fromPath(programFolder) + "Skins" + wxFILE_SEP_PATH, skinName);
}

wxArrayString SkinFilesToTry(const std::string& programFolder, const std::string& skinName,
                             const std::string& userSkinFolder)
{
    const wxString sep(wxFILE_SEP_PATH);
    // The user's own skin wins over a shipped one of the same name.
    const wxString candidates[] = {
        userSkinFolder.empty() ? wxString() : findSkinIn(fromPath(userSkinFolder), skinName),
        FindNamedSkin(programFolder, skinName),
        wxString(".") + sep + "Skins" + sep + "Default.hab",
        fromPath(programFolder) + "Skins" + sep + "Default.hab",
    };
    wxArrayString files;
    for (const wxString& path : candidates) {
        if (!path.empty() && wxFileExists(path) && files.Index(path) == wxNOT_FOUND)
            files.Add(path);
    }
    return files;
}

// On X11 the toolkit turns the style into the window manager's hints, and a window without the
// minimise and close boxes says "move only": GNOME's window manager then refuses to minimise it
// (the skin's button, Ctrl+M) and to close it (Alt+F4). The boxes draw nothing on a frame
// without caption or border.
MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, "wxWidgets", initialPosition(), wxSize(400, 300),
              wxFRAME_SHAPED | wxCLIP_CHILDREN | wxBORDER_NONE | wxMINIMIZE_BOX | wxCLOSE_BOX,
              "frame"),
      buttons{},
      htmlWindow(nullptr),
      skin(new Skin),
      dragOffset(0, 0),
      background(nullptr)
{
    // Before anything shows the window: the visual is chosen once, when it is made on the display.
    UseScreenDefaultVisual(this);
    SetIcon(wxIcon(cirrane_xpm));

    // A damaged skin is reported once; the next file to try still gives a window from
    // which the settings dialog can pick another skin. SkinName itself is left alone.
    bool reported = false;
    for (const wxString& path : SkinFilesToTry(Settings.ProgramFolder, Settings.SkinName, Settings.UserSkinFolder)) {
        if (skin->Load(path))
            break;
        if (!reported)
            reportUnreadableSkin();
        reported = true;
    }
    if (!skin->IsLoaded() && !reported)
        reportUnreadableSkin();

    const SkinPieces pieces = CutSkinPieces(*skin);
    background = new wxBitmap(pieces.background);
    SetClientSize(skin->GetSize());

    if (skin->IsLoaded())
        SetShape(CutSkinShape(*skin));

    for (int i = 0; i < 5; ++i) {
        const SkinButtonPieces& piece = pieces.buttons[i];
        // Borderless and exact-fit, so GTK adds no relief or padding and the picture
        // fills the rectangle pixel for pixel. The rectangle is the skin's, but for numbers
        // so far out that nothing of them could be on the window (ToolkitRect).
        buttons[i] = new wxBitmapButton(this, ButtonIds[i], piece.pictures[kButtonNormal],
                                        piece.rect.GetPosition(), piece.rect.GetSize(),
                                        wxBORDER_NONE | wxBU_EXACTFIT);
        // A rectangle leaving the pictures gives the button no picture: without this, GTK
        // would paint its own hover and pressed backgrounds there.
        ShowPictureOnly(buttons[i]);
        if (piece.pictures[kButtonPressed].IsOk())
            buttons[i]->SetBitmapPressed(piece.pictures[kButtonPressed]);
        if (piece.pictures[kButtonHover].IsOk())
            buttons[i]->SetBitmapCurrent(piece.pictures[kButtonHover]);
    }

    const wxPoint pos = pieces.reportRect.GetPosition();
    if (pieces.reportBackground.IsOk()) {
        ReplaceMemoryFile("HtmlBkgrnd.bmp", pieces.reportBackground);
    } else if (skin->IsLoaded()) {
        wxLogDebug("The skin's report area lies outside its pictures; no report background.");
    }
    ReplaceMemoryFile("prgbar.gif", prgbar_gif, prgbar_gif_size);

    htmlWindow = new ReportView(this, pos, wxSize(kReportWidth, kReportHeight));
    htmlWindow->SetPage(ToWx(EmptyReportPage()));

    SetUpKeyboard();
}

MainFrame::~MainFrame()
{
    delete background;
    delete skin;
}

bool MainFrame::HasSkin() const
{
    return skin->IsLoaded();
}

void MainFrame::OnPaint(wxPaintEvent&)
{
    // On GTK the client origin is the window's origin: the background goes at (0, 0) so
    // it lines up with the shape, the buttons and the report area.
    wxPaintDC dc(this);
    if (background->IsOk())
        dc.DrawBitmap(*background, 0, 0, false);
    // GTK hands a child's repaint to its parent as a paint of the child's area: refreshing
    // the report from such a paint would bring the next one, sixty times a second for as
    // long as the window is open. Only a paint reaching beyond the report is an exposure of
    // the window that the report must follow.
    wxRegion beyondReport(GetUpdateRegion());
    beyondReport.Subtract(htmlWindow->GetRect());
    if (!beyondReport.IsEmpty())
        htmlWindow->Refresh(true);
}

void MainFrame::OnMouseDown(wxMouseEvent& event)
{
    dragOffset = event.GetPosition();
    if (!HasCapture())
        CaptureMouse();
}

void MainFrame::OnMouseUp(wxMouseEvent&)
{
    if (HasCapture())
        ReleaseMouse();
}

void MainFrame::OnMouseMove(wxMouseEvent& event)
{
    if (!event.LeftIsDown())
        return;
    // The pointer's screen position, not the event's window-relative one: motion events
    // queued before the last Move() carry coordinates relative to where the window was,
    // and would leave it short of the pointer when the server lags.
    const wxPoint where = wxGetMousePosition() - dragOffset;
    Move(where);
    Settings.WindPosX = where.x;
    Settings.WindPosY = where.y;
}

void MainFrame::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The capture was taken away (another window grabbed the pointer): the drag is over.
}

void MainFrame::OnCloseButton(wxCommandEvent&)
{
    Close(false);
}

void MainFrame::OnMinimize(wxCommandEvent&)
{
    Iconize(true);
}

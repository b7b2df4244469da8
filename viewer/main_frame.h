// The viewer's caption-less main window, cut and painted by the chosen skin.
#pragma once

#include "common/core/skin_format.h"

#include <wx/arrstr.h>
#include <wx/frame.h>

#include <string>

class Skin;
class wxBitmap;
class wxBitmapButton;
class wxHtmlWindow;

// Identifiers of the five skin buttons, by button index: close, minimise, settings,
// refresh, About.
extern const wxWindowID ButtonIds[5];

class MainFrame : public wxFrame {
public:
    MainFrame();
    ~MainFrame() override;

    bool HasSkin() const;

    wxBitmapButton* buttons[5];
    wxHtmlWindow* htmlWindow;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnMinimize(wxCommandEvent& event);
    void OnSettings(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);

    // Names, tooltips, keys and keyboard focus (main_frame_keys.cpp).
    void SetUpKeyboard();
    void MoveBy(const wxPoint& by);

    Skin* skin;
    wxPoint dragOffset;
    wxBitmap* background;

    wxDECLARE_EVENT_TABLE();
};

// The named skin's file in the program's "Skins" folder: the exact name first, else one
// whose name differs only in letter case; empty when there is none or the name would
// leave the folder.
wxString FindNamedSkin(const std::string& programFolder, const std::string& skinName);

// The existing skin files the window tries in turn, each once: the named skin (from the
// user's skin folder, when there is one, before the program's), then "Skins/Default.hab"
// under the working folder, then the program folder's default.
wxArrayString SkinFilesToTry(const std::string& programFolder, const std::string& skinName,
                             const std::string& userSkinFolder = std::string());


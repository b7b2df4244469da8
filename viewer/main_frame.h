// The viewer's caption-less main window, cut and painted by the chosen skin.
#pragma once

#include <wx/frame.h>

class Skin;
class wxBitmap;
class wxBitmapButton;
class wxHtmlWindow;

// Identifiers of the five skin buttons, by button index: close, minimise, settings,
// refresh, About.
extern const wxWindowID ButtonIds[5];

// The report area's fixed size; a skin only places its top-left corner.
constexpr int kReportWidth = 400;
constexpr int kReportHeight = 280;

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

    Skin* skin;
    wxPoint dragOffset;
    wxBitmap* background;

    wxDECLARE_EVENT_TABLE();
};

// The skin file the window loads: the named skin in the program's "Skins" folder, else
// "Skins/Default.hab" under the working folder, else the program folder's default.
wxString ChooseSkinPath(const std::string& programFolder, const std::string& skinName);

extern const char* const EmptyReportPageHtml;

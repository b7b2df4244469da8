// The skin creator's form: four pictures, the skin file name and the button geometry.
#pragma once

#include <wx/frame.h>

#include <string>

class wxTextCtrl;

// Identifiers of the five "Parcourir" buttons: mask, normal, active, hover, skin file.
extern const wxWindowID ID_BROWSE_MASK;
extern const wxWindowID ID_BROWSE_NORMAL;
extern const wxWindowID ID_BROWSE_ACTIVE;
extern const wxWindowID ID_BROWSE_HOVER;
extern const wxWindowID ID_BROWSE_SKIN;

// Grid rows: the five buttons by button index, then the report area; columns: X, Y,
// width, height. The field of column c and row r is geometryTexts[c * kGridRows + r].
constexpr int kGridRows = 6;
constexpr int kGridColumns = 4;

class MainFrame : public wxFrame {
public:
    MainFrame();
    ~MainFrame() override;

    // Fields owned by the window's panel.
    wxTextCtrl* maskPathText;
    wxTextCtrl* normalPathText;
    wxTextCtrl* activePathText;
    wxTextCtrl* hoverPathText;
    wxTextCtrl* geometryTexts[kGridRows * kGridColumns];
    wxTextCtrl* skinPathText;

    // Where the skin file chooser opens: the user's skin folder of an installed viewer,
    // made on first use; empty for the toolkit's usual start.
    void SetSkinFolder(const std::string& folder) { skinFolder = folder; }

private:
    std::string skinFolder;

    void OnBrowse(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnGenerate(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

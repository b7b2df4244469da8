// The skin creator's form: four pictures, the skin file name and the button geometry.
#pragma once

#include "creator/core/grid_history.h"

#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <array>
#include <string>

class wxTextCtrl;
class SkinPreviewFrame;
struct PreviewForm;

// Identifiers of the five "Parcourir" buttons: mask, normal, active, hover, skin file.
extern const wxWindowID ID_BROWSE_MASK;
extern const wxWindowID ID_BROWSE_NORMAL;
extern const wxWindowID ID_BROWSE_ACTIVE;
extern const wxWindowID ID_BROWSE_HOVER;
extern const wxWindowID ID_BROWSE_SKIN;
// "Aperçu" and "Ouvrir une skin...", after the three commands.
extern const wxWindowID ID_PREVIEW;
extern const wxWindowID ID_OPEN_SKIN;

// How long the form must be left alone before the preview follows it.
constexpr int kTypingPauseMs = 300;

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
    // Installed, the pictures' choosers and the folder of an opened skin's pictures start
    // there too.
    void SetSkinFolder(const std::string& folder) { skinFolder = folder; }
    // Staged beside the viewer: its "Skins" folder, where the skin choosers open when no
    // user's skin folder is set.
    void SetViewerSkinFolder(const std::string& folder) { viewerSkinFolder = folder; }
    // The viewer's report template, which the preview fills with a sample forecast.
    void SetReportTemplate(const std::string& path) { reportTemplate = path; }

    // The preview window while it is open, else null.
    SkinPreviewFrame* GetPreview() const;
    // Reads the form as the preview sees it.
    PreviewForm CollectPreviewForm() const;
    // The 22 numbers' texts in file order.
    GridTexts CollectGrid() const;
    // Steps back or forward through the changes of the 22 numbers.
    void Undo();
    void Redo();

private:
    std::string skinFolder;
    std::string viewerSkinFolder;
    std::string reportTemplate;
    // Held as a frame so this header needs no more of the preview than its name.
    wxWeakRef<wxFrame> preview;
    wxTimer previewPause;
    GridHistory history;
    // A grid field was typed in since the last step was recorded.
    bool typedPending = false;
    // Where the preview was and how it showed the skin when it was last closed, for the
    // next opening in this session.
    struct PreviewPlace {
        bool known = false;
        wxRect rect;
        int zoom = 1;
        bool tryMode = false;
        bool bare = false;
    } previewPlace;

    // The 22 numbers and five paths as last written to a skin file, read from one, or at the
    // start: closing with anything else in the form asks first.
    struct WrittenForm {
        GridTexts grid;
        std::array<wxString, 5> paths;
        bool operator==(const WrittenForm& other) const { return grid == other.grid && paths == other.paths; }
    } written;
    WrittenForm CollectWritten() const;
    void MarkWritten() { written = CollectWritten(); }

    // Where a chooser starts: the user's skin folder (made on first use) when installed,
    // else `fallback`.
    wxString StartFolder(const std::string& fallback) const;
    void UpdatePreview();
    // The grid's texts set from the preview or the history, without the typing pause.
    void SetGrid(const GridTexts& grid);
    // Closes a field edit as one undo step.
    void CommitTyped();
    void OnGridEdited(const GridTexts& grid, bool finished, int merge);
    void PlacePreview(wxFrame* window);
    bool OpenSkinFile(const wxString& path);

    void OnBrowse(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnGenerate(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnPreview(wxCommandEvent& event);
    void OnOpenSkin(wxCommandEvent& event);
    void OnFieldChanged(wxCommandEvent& event);
    void OnPreviewPause(wxTimerEvent& event);
    void OnCharHook(wxKeyEvent& event);

    wxDECLARE_EVENT_TABLE();
};

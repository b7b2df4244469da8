// The creator's preview: the skin drawn as Cirrane shows it, laid out with the pointer and the keys, with the form's problems listed under it.
#pragma once

#include "creator/core/button_detection.h"
#include "creator/core/grid_history.h"
#include "creator/core/skin_problems.h"
#include "creator/skin_canvas.h"
#include "creator/picture_cache.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SampleReport;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxRadioButton;
class ProblemList;
class wxStaticText;

// What the preview reads from the form.
struct PreviewForm {
    wxString picturePaths[4];  // by SkinPicture
    GridTexts grid;            // file order, as generation reads them
    wxString skinPath;
};

class SkinPreviewFrame : public wxFrame {
public:
    explicit SkinPreviewFrame(wxWindow* parent);
    ~SkinPreviewFrame() override;

    // Reads what changed (pictures, numbers, name) and redraws. Frames of a drag leave the
    // problems to its end (`checkProblems` false).
    void ShowForm(const PreviewForm& form, bool checkProblems = true);

    // The viewer's report template (its path), filled with a sample forecast in the report
    // area; none without a readable one.
    void SetReportTemplate(const std::string& path);

    void SetMode(PreviewMode mode);
    void SetBare(bool bare);
    // The size that shows the whole picture and its margin at the zoom, within the screen.
    void FitToSkin();
    // "Détecter les boutons": the rectangles that overlap art snapped to it; the other
    // regions of art become candidates.
    void DetectButtons();
    // The candidates of the last detection still to be given, largest first (at most
    // kMaxCandidates): those a button's rectangle now overlaps are left out. Kept until the
    // next detection or a change of picture.
    std::vector<SkinRect> Candidates() const;

    SkinCanvas* canvas;
    wxButton* detectButton;
    wxRadioButton* layoutMode;
    wxRadioButton* tryMode;
    wxCheckBox* bareSwitch;
    // The six rectangles by name and numbers, beside the canvas: a line selects its rectangle.
    wxListBox* rectList;
    wxStaticText* statusLine;
    ProblemList* problemList;
    std::vector<std::string> problems;  // UTF-8, as listed

    // The grid as the preview changed it; `finished` closes an undo step, which joins the
    // last one when both carry the same non-zero `merge` key (a run of arrow presses).
    std::function<void(const GridTexts& grid, bool finished, int merge)> onGridEdited;
    // Ctrl+Z and its kin pressed in the preview: true for redo.
    std::function<void(bool redo)> onUndo;

private:
    void OnRecheckFiles(wxTimerEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void ListProblems();
    void ListRects(const SkinGeometry& geometry);

    PreviewForm form_;
    CachedPicture pictures_[4];
    wxImage plain_[4];  // the pictures' RGB values, as the skin takes them
    MaskCoverage coverage_;
    wxRegion shape_;
    wxBitmap background_;  // the normal picture as a bitmap, kept while it is unchanged
    wxSize shownSize_;
    std::unique_ptr<SampleReport> sample_;
    // Where the sample report was last drawn over the normal picture; a new picture or a
    // new place draws it again.
    wxPoint sampleAt_ = wxDefaultPosition;
    // What the last detection could not place, until the grid changes otherwise.
    std::vector<std::string> detectionNotes_;
    GridTexts detectedGrid_;
    ButtonDetection detected_;
    // A picture saved again by its drawing program shows without a change in the form.
    wxTimer fileCheck_;
};

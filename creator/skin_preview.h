// The creator's preview: the skin drawn as Cirrane shows it, with the form's problems listed under it.
#pragma once

#include "common/skin_pieces.h"
#include "creator/core/skin_problems.h"
#include "creator/picture_cache.h"

#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <array>
#include <string>
#include <vector>

class wxListBox;

// What the preview reads from the form.
struct PreviewForm {
    wxString picturePaths[4];  // by SkinPicture
    std::array<std::string, kGridFieldCount> grid;  // file order, as generation reads them
    wxString skinPath;
};

// The skin at 1:1 on a checkerboard where the mask cuts it away, its buttons answering the
// pointer as the viewer's do.
class SkinCanvas : public wxScrolledCanvas {
public:
    explicit SkinCanvas(wxWindow* parent);

    // `shape` and `pieces` come from the shared cutting. Unless `newPictures`, the shape and
    // background are those shown already and only the buttons and report area are redrawn.
    void ShowSkin(const wxRegion& shape, const SkinPieces& pieces, const wxSize& size, bool newPictures);
    void ShowNothing(const wxString& why);

    bool HasSkin() const { return hasSkin_; }
    wxSize SkinSize() const { return size_; }
    // Where the report area's size is written, in skin coordinates.
    wxRect ReportLabelRect() const { return reportLabel_; }
    // The skin as shown now, pointer states included.
    const wxBitmap& Picture() const { return frame_; }

private:
    void Compose();
    void ComposeButtons();
    int ButtonAt(const wxPoint& skinPoint) const;
    void SetPointer(int hovered, int pressed);

    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    bool hasSkin_ = false;
    wxString why_;
    wxRegion shape_;
    SkinPieces pieces_;
    wxSize size_;
    wxBitmap checkerboard_;
    wxBitmap base_;   // checkerboard and background, cut by the shape
    wxBitmap frame_;  // base_ with the buttons in their states and the report's outline
    wxRect reportLabel_;
    int hovered_ = -1;
    int pressed_ = -1;
    bool pointerOnPressed_ = false;
};

class SkinPreviewFrame : public wxFrame {
public:
    explicit SkinPreviewFrame(wxWindow* parent);

    // Reads what changed (pictures, numbers, name) and redraws.
    void ShowForm(const PreviewForm& form);

    SkinCanvas* canvas;
    wxListBox* problemList;
    std::vector<std::string> problems;  // UTF-8, as listed

private:
    void OnRecheckFiles(wxTimerEvent& event);
    void FitToSkin();

    PreviewForm form_;
    CachedPicture pictures_[4];
    MaskCoverage coverage_;
    wxRegion shape_;
    wxBitmap background_;  // the normal picture as a bitmap, kept while it is unchanged
    wxSize shownSize_;
    // A picture saved again by its drawing program shows without a change in the form.
    wxTimer fileCheck_;
};

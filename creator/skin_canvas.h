// The preview's drawing surface: the skin at a whole zoom, its buttons answering the pointer, and the layout editor's outlines and handles.
#pragma once

#include "common/skin_pieces.h"
#include "creator/core/layout_edit.h"

#include <wx/scrolwin.h>

#include <functional>

// Layout: the six rectangles are outlined and taken with the pointer; try: clicks press the
// buttons as in the viewer.
enum class PreviewMode { Layout, Try };

// The skin on a checkerboard where the mask cuts it away, at a whole zoom, its buttons
// answering the pointer as the viewer's do.
class SkinCanvas : public wxScrolledCanvas {
public:
    explicit SkinCanvas(wxWindow* parent);

    // `shape` and `pieces` come from the shared cutting, `geometry` from the form. Unless
    // `newPictures`, the shape and background are those shown already and only the buttons
    // are redrawn.
    void ShowSkin(const wxRegion& shape, const SkinPieces& pieces, const wxSize& size, const SkinGeometry& geometry,
                  bool newPictures);
    void ShowNothing(const wxString& why);

    bool HasSkin() const { return hasSkin_; }
    wxSize SkinSize() const { return size_; }
    // Where the report area's label is written, in skin coordinates; empty when none is.
    wxRect ReportLabelRect() const;
    // The skin as shown at 1:1, pointer states, outlines and labels included.
    wxBitmap Picture() const;

    void SetMode(PreviewMode mode);
    PreviewMode Mode() const { return mode_; }
    // Bare: no outlines, labels or sample report, the skin alone.
    void SetBare(bool bare);
    bool Bare() const { return bare_; }
    // Whole steps from kMinZoom to kMaxZoom; `anchor` (in the window) stays on the same
    // skin pixel, the window's centre when it is off the window.
    void SetZoom(int zoom, wxPoint anchor = wxDefaultPosition);
    int Zoom() const { return zoom_; }
    int Selected() const { return selected_; }
    void Select(int index);
    // A picture drawn over the report area (the sample report), or none.
    void SetReportPicture(const wxBitmap& picture);

    // A rectangle changed by the pointer or a key: `finished` at the end of a drag and for
    // each key, so that it becomes one undo step; presses in a row with the same non-zero
    // `merge` key (nudgeMergeKey) are then one step together.
    std::function<void(int index, const SkinRect& rect, bool finished, int merge)> onEdit;
    // The status line's text changed.
    std::function<void(const wxString& status)> onStatus;

private:
    void Compose();
    void ComposeButtons();
    int ButtonAt(const wxPoint& skinPoint) const;
    void SetPointer(int hovered, int pressed);
    // The overlay of layout mode, for a view whose top-left skin pixel sits at `origin`.
    void DrawOverlay(wxDC& dc, wxPoint origin, int zoom) const;
    wxPoint ViewStart() const;
    // The skin pixel under a window position, and the same at sub-pixel precision.
    wxPoint SkinPixel(const wxPoint& client) const;
    void UpdateStatus();
    // Asks a repaint of rectangle `index` as drawn with `geometry`: its pixels, outline,
    // handles and label.
    void RefreshLayoutRect(const SkinGeometry& geometry, int index);
    void Edit(const SkinRect& rect, bool finished, int merge = 0);

    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    bool hasSkin_ = false;
    wxString why_;
    wxRegion shape_;
    SkinPieces pieces_;
    SkinGeometry geometry_;
    wxSize size_;
    wxBitmap checkerboard_;
    wxBitmap base_;   // checkerboard and background, cut by the shape
    wxBitmap frame_;  // base_ with the buttons in their states and the sample report
    mutable wxImage frameImage_;  // frame_ as a picture, for zoomed drawing; made on demand
    wxBitmap reportPicture_;
    int hovered_ = -1;
    int pressed_ = -1;
    bool pointerOnPressed_ = false;

    PreviewMode mode_ = PreviewMode::Layout;
    bool bare_ = false;
    int zoom_ = 1;
    int selected_ = -1;
    wxPoint pointerPixel_ = wxDefaultPosition;  // skin pixel under the pointer, when on the canvas
    struct Drag {
        bool active = false;
        LayoutHit hit;
        SkinRect start;
        wxPoint from;  // skin pixel where it began
    } drag_;
};


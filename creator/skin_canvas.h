// The preview's drawing surface: the skin at a whole zoom, its buttons answering the pointer, and the layout editor's outlines and handles.
#pragma once

#include "common/skin_pieces.h"
#include "creator/core/layout_edit.h"
#include "creator/core/overlay_places.h"

#include <wx/scrolwin.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

// Layout: the six rectangles are outlined and taken with the pointer; try: clicks press the
// buttons as in the viewer.
enum class PreviewMode { Layout, Try };

// The skin on a checkerboard where the mask cuts it away, at a whole zoom, its buttons
// answering the pointer as the viewer's do.
class SkinCanvas : public wxScrolledCanvas {
public:
    // Around the picture, in screen pixels at any zoom: rectangles that leave the picture are
    // drawn and taken there.
    static constexpr int kMargin = 40;

    explicit SkinCanvas(wxWindow* parent);

    // `shape` and `pieces` come from the shared cutting, `geometry` from the form. Unless
    // `newPictures`, the shape and background are those shown already and only the buttons
    // are redrawn.
    void ShowSkin(const wxRegion& shape, const SkinPieces& pieces, const wxSize& size, const SkinGeometry& geometry,
                  bool newPictures);
    void ShowNothing(const wxString& why);

    bool HasSkin() const { return hasSkin_; }
    wxSize SkinSize() const { return size_; }
    // The picture at the zoom with its margin: what the canvas shows without scrolling.
    wxSize WholeSize() const { return size_ * zoom_ + wxSize(2 * kMargin, 2 * kMargin); }
    // Where the report area's label is written, in skin coordinates; empty when none is.
    wxRect ReportLabelRect() const;
    // The window position of skin pixel `skin`'s top-left corner at the zoom and scroll of now,
    // and the skin pixel under a window position.
    wxPoint ClientOfSkin(const wxPoint& skin) const;
    wxPoint SkinPixel(const wxPoint& client) const;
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
    // Scrolls so that rectangle `index` (or its mark, when it lies beyond the margin) is in view.
    void ShowRect(int index);
    // Regions of art that no button has yet, from the detection, shown dashed until a
    // button's rectangle covers them; a click takes one, and keys 1 to 5 give it to a button.
    void SetCandidates(const std::vector<SkinRect>& candidates);
    const std::vector<SkinRect>& Candidates() const { return candidates_; }
    int SelectedCandidate() const { return candidate_; }
    // A picture drawn over the report area (the sample report), or none.
    void SetReportPicture(const wxBitmap& picture);

    // A rectangle changed by the pointer or a key: `finished` at the end of a drag and for
    // each key, so that it becomes one undo step; presses in a row with the same non-zero
    // `merge` key (nudgeMergeKey) are then one step together.
    std::function<void(int index, const SkinRect& rect, bool finished, int merge)> onEdit;
    // Several rectangles changed at once (two buttons swapped), as one undo step.
    std::function<void(const std::vector<std::pair<int, SkinRect>>& changes)> onEditMany;
    // The selection changed, by the pointer, a key or Select.
    std::function<void(int index)> onSelect;
    // The status line's text changed.
    std::function<void(const wxString& status)> onStatus;

private:
    // What the pointer would take at a window position: a rectangle (or the mark of one
    // beyond the margin) and its part, or a candidate.
    struct Hit {
        LayoutHit rect;
        int candidate = -1;
    };
    Hit HitAt(const wxPoint& client) const;
    // The view position of skin pixel (0, 0)'s corner, negated: window = skin * zoom - origin.
    wxPoint Origin() const;
    // The picture and its margin, in window coordinates, for a view at `origin`.
    Rect64 World(wxPoint origin, int zoom, int margin) const;
    ShownRect Shown(const SkinRect& rect, wxPoint origin, int zoom, int margin) const;
    // The six labels' boxes, by index; empty where a rectangle is not shown.
    std::array<wxRect, kLayoutRectCount> Labels(const SkinGeometry& geometry, wxPoint origin, int zoom,
                                                int margin) const;
    // Candidates that no button covers yet, by their place in candidates_.
    std::vector<int> OpenCandidates() const;
    void SelectCandidate(int candidate);
    void AssignCandidate(int button);
    void Swap(int a, int b);
    void ShowMenu(const wxPoint& client);
    void StartPan(const wxPoint& client);
    void Compose();
    void ComposeButtons();
    int ButtonAt(const wxPoint& skinPoint) const;
    void SetPointer(int hovered, int pressed);
    // The overlay of layout mode, for a view whose top-left skin pixel sits at `origin`.
    void DrawOverlay(wxDC& dc, wxPoint origin, int zoom, int margin) const;
    wxPoint ViewStart() const;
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
    void OnMiddleDown(wxMouseEvent& event);
    void OnMiddleUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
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
    std::vector<wxRect> drawn_;  // where frame_ differs from base_: what the buttons and report covered
    wxBitmap reportPicture_;
    // The shape without the report area, where the buttons are drawn; made again when the
    // report area moves.
    wxRegion buttonsClip_;
    wxRect buttonsClipFor_ = wxRect(-1, -1, 0, 0);
    mutable wxSize labelSize_ = wxDefaultSize;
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
        bool drawing = false;   // a new rectangle for the selected button, from `from`
        bool moved = false;     // the pointer left the pixel where it began
        int clickSelects = -1;  // a press on the selected one under another: a mere click takes the top one
    } drag_;
    std::vector<SkinRect> candidates_;
    int candidate_ = -1;
    // Space held on the canvas: the left button pans, as the middle one does.
    bool spaceHeld_ = false;
    struct Pan {
        bool active = false;
        wxPoint from;  // screen position where it began
        wxPoint view;  // the scroll position then
    } pan_;
    // Tab with the pointer resting on a stack walks it before going on.
    struct StackWalk {
        std::vector<int> order;
        size_t next = 0;
        wxPoint at = wxDefaultPosition;
    } walk_;
};


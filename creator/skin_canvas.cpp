// Drawing the skin at a zoom with the layout's outlines over it, and turning pointer and keys into rectangle changes.
#include "creator/skin_canvas.h"

#include "common/core/rect_math.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

constexpr int kCheckerSquare = 8;
// Handles are squares of 2 * kHandleHalf + 1 screen pixels, taken a pixel beyond.
constexpr int kHandleHalf = 3;
constexpr int kHandleReach = kHandleHalf + 1;
// Labels may reach past a narrow button, up to this width, before they are shortened.
constexpr int kLabelMinWidth = 110;
constexpr int kWheelStep = 48;
const wxColour kCheckerLight(238, 238, 238);
const wxColour kCheckerDark(204, 204, 204);
const wxColour kButtonOutline(0, 110, 230);
const wxColour kReportOutline(255, 0, 255);
const wxColour kSelectedOutline(255, 120, 0);

wxBitmap checkerboard(const wxSize& size)
{
    wxImage image(size.x, size.y, false);
    unsigned char* p = image.GetData();
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const wxColour& c = ((x / kCheckerSquare + y / kCheckerSquare) % 2) ? kCheckerDark : kCheckerLight;
            *p++ = c.Red();
            *p++ = c.Green();
            *p++ = c.Blue();
        }
    return wxBitmap(image);
}

// A window coordinate of skin coordinate `skin`, kept where the toolkit's int drawing is safe:
// typed rectangles may lie anywhere in int32.
int toView(int64_t skin, int zoom, int origin)
{
    return int(std::clamp<int64_t>(skin * zoom - origin, -100000, 100000));
}

wxCursor cursorFor(LayoutPart part)
{
    switch (part) {
    case LayoutPart::Inside: return wxCursor(wxCURSOR_SIZING);
    case LayoutPart::Left:
    case LayoutPart::Right: return wxCursor(wxCURSOR_SIZEWE);
    case LayoutPart::Top:
    case LayoutPart::Bottom: return wxCursor(wxCURSOR_SIZENS);
    case LayoutPart::TopLeft:
    case LayoutPart::BottomRight: return wxCursor(wxCURSOR_SIZENWSE);
    case LayoutPart::TopRight:
    case LayoutPart::BottomLeft: return wxCursor(wxCURSOR_SIZENESW);
    case LayoutPart::None: break;
    }
    return wxNullCursor;
}

bool sameRect(const SkinRect& a, const SkinRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct Label {
    wxRect box;
    wxString text;
};

// Where rectangle `index` gets its name: inside the report area's corner; above a button,
// or below it at the picture's top edge.
Label labelOf(wxDC& dc, const SkinGeometry& geometry, int index, wxPoint origin, int zoom)
{
    const SkinRect r = layoutRect(geometry, index);
    const int left = toView(r.x, zoom, origin.x), top = toView(r.y, zoom, origin.y);
    const Rect64 wide = toRect64(r);
    const int right = toView(wide.right(), zoom, origin.x);
    const int bottom = toView(wide.bottom(), zoom, origin.y);
    wxString text = wxString::FromUTF8(layoutRectName(index));
    if (index == kReportIndex)
        text += wxString::Format(L" (%d × %d)", kReportWidth, kReportHeight);
    text = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, std::max(right - left, kLabelMinWidth) - 6);
    const wxSize extent = dc.GetTextExtent(text);
    const wxSize box(extent.x + 6, extent.y + 2);
    if (index == kReportIndex)
        return {wxRect(wxPoint(left + 2, top + 2), box), text};
    const bool above = int64_t{r.y} * zoom - box.y - 1 >= 0;
    return {wxRect(wxPoint(left, above ? top - box.y - 1 : bottom + 1), box), text};
}

}  // namespace

SkinCanvas::SkinCanvas(wxWindow* parent)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS, wxS("skinCanvas"))
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Pixel steps, so a zoom can keep the point under the pointer exactly in place.
    SetScrollRate(1, 1);
    Bind(wxEVT_PAINT, &SkinCanvas::OnPaint, this);
    Bind(wxEVT_MOTION, &SkinCanvas::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &SkinCanvas::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &SkinCanvas::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &SkinCanvas::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &SkinCanvas::OnLeftUp, this);
    Bind(wxEVT_MOUSEWHEEL, &SkinCanvas::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &SkinCanvas::OnKeyDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &SkinCanvas::OnCaptureLost, this);
}

void SkinCanvas::ShowSkin(const wxRegion& shape, const SkinPieces& pieces, const wxSize& size,
                          const SkinGeometry& geometry, bool newPictures)
{
    const bool redrawBase = newPictures || !hasSkin_ || size != size_ || !base_.IsOk();
    hasSkin_ = true;
    shape_ = shape;
    pieces_ = pieces;
    const SkinGeometry before = geometry_;
    geometry_ = geometry;
    if (size != size_)
        SetVirtualSize(size * zoom_);
    size_ = size;
    if (redrawBase) {
        Compose();
        Refresh(false);
    } else {
        ComposeButtons();
        // New numbers only: what moved is painted again, not the whole skin (a drag's frame).
        for (int i = 0; i < kLayoutRectCount; ++i)
            if (!sameRect(layoutRect(before, i), layoutRect(geometry_, i))) {
                RefreshLayoutRect(before, i);
                RefreshLayoutRect(geometry_, i);
            }
    }
    UpdateStatus();
}

void SkinCanvas::ShowNothing(const wxString& why)
{
    hasSkin_ = false;
    why_ = why;
    pieces_ = SkinPieces();
    shape_ = wxRegion();
    base_ = frame_ = wxBitmap();
    frameImage_ = wxImage();
    size_ = wxSize();
    hovered_ = pressed_ = -1;
    drag_.active = false;
    SetVirtualSize(wxSize(1, 1));
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::Compose()
{
    if (!checkerboard_.IsOk() || checkerboard_.GetSize() != size_)
        checkerboard_ = checkerboard(size_);
    base_ = checkerboard_.GetSubBitmap(wxRect(size_));
    {
        wxMemoryDC dc(base_);
        // The viewer's window exists only inside its shape; the background is painted at
        // its client origin.
        dc.SetDeviceClippingRegion(shape_);
        dc.DrawBitmap(pieces_.background, 0, 0, false);
    }
    ComposeButtons();
}

void SkinCanvas::ComposeButtons()
{
    frame_ = base_.GetSubBitmap(wxRect(size_));
    frameImage_ = wxImage();
    wxMemoryDC dc(frame_);
    dc.SetDeviceClippingRegion(shape_);
    if (reportPicture_.IsOk() && !bare_)
        dc.DrawBitmap(reportPicture_, pieces_.reportRect.GetPosition(), false);
    for (int i = 0; i < kSkinButtonCount; ++i) {
        const SkinButtonPieces& button = pieces_.buttons[i];
        SkinButtonState state = kButtonNormal;
        if (i == pressed_ && pointerOnPressed_)
            state = kButtonPressed;
        else if (i == hovered_ && pressed_ < 0)
            state = kButtonHover;
        const wxBitmap& picture = button.Picture(state);
        if (picture.IsOk())
            dc.DrawBitmap(picture, button.rect.GetPosition(), false);
    }
}

void SkinCanvas::DrawOverlay(wxDC& dc, wxPoint origin, int zoom) const
{
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // The report area first: the buttons' outlines lie over it, as the buttons do; the
    // selected one last, its label over its neighbours'.
    int order[kLayoutRectCount] = {kReportIndex, 0, 1, 2, 3, 4};
    if (selected_ >= 0)
        std::stable_partition(std::begin(order), std::end(order), [&](int i) { return i != selected_; });
    for (int index : order) {
        const SkinRect r = layoutRect(geometry_, index);
        if (r.width <= 0 || r.height <= 0)
            continue;
        const bool selected = index == selected_;
        const wxColour colour = selected ? kSelectedOutline : index == kReportIndex ? kReportOutline : kButtonOutline;
        const int left = toView(r.x, zoom, origin.x), top = toView(r.y, zoom, origin.y);
        const Rect64 wide = toRect64(r);
        const int right = toView(wide.right(), zoom, origin.x);
        const int bottom = toView(wide.bottom(), zoom, origin.y);
        dc.SetPen(wxPen(colour, 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(left, top, right - left, bottom - top);
        if (selected)  // a second line inside makes it stand out whatever the art's colour
            dc.DrawRectangle(left + 1, top + 1, std::max(right - left - 2, 0), std::max(bottom - top - 2, 0));

        const Label label = labelOf(dc, geometry_, index, origin, zoom);
        dc.SetBrush(wxBrush(colour));
        dc.DrawRectangle(label.box);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(label.text, label.box.x + 3, label.box.y + 1);

        if (selected && index != kReportIndex) {
            dc.SetPen(wxPen(*wxBLACK, 1));
            dc.SetBrush(*wxWHITE_BRUSH);
            for (const auto& place : handlePlaces2(r)) {
                const int hx = toView(place[0] * zoom / 2, 1, origin.x);
                const int hy = toView(place[1] * zoom / 2, 1, origin.y);
                dc.DrawRectangle(hx - kHandleHalf, hy - kHandleHalf, 2 * kHandleHalf + 1, 2 * kHandleHalf + 1);
            }
        }
    }
}

wxRect SkinCanvas::ReportLabelRect() const
{
    if (!hasSkin_ || mode_ != PreviewMode::Layout || bare_)
        return wxRect();
    wxBitmap scratch(1, 1);
    wxMemoryDC dc(scratch);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    return labelOf(dc, geometry_, kReportIndex, wxPoint(0, 0), 1).box;
}

wxBitmap SkinCanvas::Picture() const
{
    if (!hasSkin_ || !frame_.IsOk())
        return wxBitmap();
    wxBitmap picture = frame_.GetSubBitmap(wxRect(size_));
    if (mode_ == PreviewMode::Layout && !bare_) {
        wxMemoryDC dc(picture);
        DrawOverlay(dc, wxPoint(0, 0), 1);
    }
    return picture;
}

wxPoint SkinCanvas::ViewStart() const
{
    return CalcUnscrolledPosition(wxPoint(0, 0));
}

wxPoint SkinCanvas::SkinPixel(const wxPoint& client) const
{
    const wxPoint view = ViewStart();
    return wxPoint(int(skinPixelAt(int64_t{client.x} + view.x, zoom_)), int(skinPixelAt(int64_t{client.y} + view.y, zoom_)));
}

void SkinCanvas::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (!hasSkin_ || !frame_.IsOk()) {
        if (!why_.empty()) {
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
            dc.DrawText(why_, 10, 10);
        }
        return;
    }
    const wxPoint view = ViewStart();
    if (zoom_ == 1) {
        dc.DrawBitmap(frame_, -view.x, -view.y, false);
    } else {
        // Only the visible part is scaled, pixel by pixel, and drawn 1:1: the toolkit's own
        // scaled drawing smooths on GTK whatever it is asked.
        // Only what is to be painted again: a drag's frame repaints a few rectangles.
        const wxRect update = GetUpdateRegion().GetBox().Intersect(wxRect(GetClientSize()));
        const int x0 = std::max(0, (view.x + update.x) / zoom_), y0 = std::max(0, (view.y + update.y) / zoom_);
        const int x1 = std::min(size_.x, (view.x + update.GetRight() + 1 + zoom_ - 1) / zoom_);
        const int y1 = std::min(size_.y, (view.y + update.GetBottom() + 1 + zoom_ - 1) / zoom_);
        if (x1 > x0 && y1 > y0) {
            if (!frameImage_.IsOk())
                frameImage_ = frame_.ConvertToImage();
            const wxImage part = frameImage_.GetSubImage(wxRect(x0, y0, x1 - x0, y1 - y0))
                                     .Scale((x1 - x0) * zoom_, (y1 - y0) * zoom_, wxIMAGE_QUALITY_NEAREST);
            dc.DrawBitmap(wxBitmap(part), x0 * zoom_ - view.x, y0 * zoom_ - view.y, false);
        }
    }
    if (mode_ == PreviewMode::Layout && !bare_)
        DrawOverlay(dc, view, zoom_);
}

void SkinCanvas::SetMode(PreviewMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    drag_.active = false;
    if (HasCapture())
        ReleaseMouse();
    pressed_ = -1;
    pointerOnPressed_ = false;
    SetCursor(wxNullCursor);
    if (hasSkin_)
        ComposeButtons();
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::SetBare(bool bare)
{
    if (bare == bare_)
        return;
    bare_ = bare;
    if (hasSkin_)
        ComposeButtons();
    Refresh(false);
}

void SkinCanvas::SetReportPicture(const wxBitmap& picture)
{
    reportPicture_ = picture;
    if (hasSkin_)
        ComposeButtons();
    Refresh(false);
}

void SkinCanvas::SetZoom(int zoom, wxPoint anchor)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_)
        return;
    const wxSize client = GetClientSize();
    if (!wxRect(client).Contains(anchor))
        anchor = wxPoint(client.x / 2, client.y / 2);
    const wxPoint view = ViewStart();
    const int64_t x = scrollKeepingPoint(view.x, anchor.x, zoom_, zoom);
    const int64_t y = scrollKeepingPoint(view.y, anchor.y, zoom_, zoom);
    zoom_ = zoom;
    SetVirtualSize(size_ * zoom_);
    Scroll(int(x), int(y));
    // A pointer that stays put now rests on another skin pixel.
    const wxPoint pointer = ScreenToClient(wxGetMousePosition());
    if (pointerPixel_ != wxDefaultPosition && wxRect(client).Contains(pointer))
        pointerPixel_ = SkinPixel(pointer);
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::Select(int index)
{
    selected_ = index >= 0 && index < kLayoutRectCount ? index : -1;
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::UpdateStatus()
{
    if (!onStatus)
        return;
    wxString status = wxString::Format(L"Zoom %d×", zoom_);
    if (hasSkin_ && pointerPixel_ != wxDefaultPosition)
        status += wxString::Format(L"    Pointeur : %d, %d", pointerPixel_.x, pointerPixel_.y);
    if (selected_ >= 0 && mode_ == PreviewMode::Layout) {
        const SkinRect r = layoutRect(geometry_, selected_);
        status += wxS("    ") + wxString::FromUTF8(layoutRectName(selected_)) +
                  wxString::Format(L" : %d, %d, %d × %d", r.x, r.y, r.width, r.height);
    }
    onStatus(status);
}

void SkinCanvas::Edit(const SkinRect& rect, bool finished, int merge)
{
    const int index = drag_.active ? drag_.hit.index : selected_;
    if (index < 0)
        return;
    // The form answers with ShowSkin and the new numbers, which repaints what moved.
    if (onEdit) {
        onEdit(index, rect, finished, merge);
        return;
    }
    RefreshLayoutRect(geometry_, index);
    geometry_ = withLayoutRect(geometry_, index, rect);
    RefreshLayoutRect(geometry_, index);
    UpdateStatus();
}

void SkinCanvas::RefreshLayoutRect(const SkinGeometry& geometry, int index)
{
    const SkinRect r = layoutRect(geometry, index);
    if (r.width <= 0 || r.height <= 0)
        return;
    const wxPoint origin = ViewStart();
    const Rect64 wide = toRect64(r);
    const int left = toView(wide.x, zoom_, origin.x), top = toView(wide.y, zoom_, origin.y);
    wxRect dirty(wxPoint(left, top), wxPoint(toView(wide.right(), zoom_, origin.x), toView(wide.bottom(), zoom_, origin.y)));
    dirty.Inflate(kHandleReach + 1);
    wxBitmap scratch(1, 1);
    wxMemoryDC dc(scratch);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dirty.Union(labelOf(dc, geometry, index, origin, zoom_).box.Inflate(1));
    RefreshRect(dirty.Intersect(wxRect(GetClientSize())), false);
}

// The topmost button under the pointer, and only where the window exists: the viewer's
// buttons are cut by its shape like the rest.
int SkinCanvas::ButtonAt(const wxPoint& skinPoint) const
{
    if (!hasSkin_ || shape_.Contains(skinPoint) == wxOutRegion)
        return -1;
    // The form's numbers, not the toolkit's rectangles: a typed value near the int32 limits
    // would overflow their edges.
    for (int i = kSkinButtonCount - 1; i >= 0; --i)
        if (containsPoint(toRect64(geometry_.buttons[size_t(i)]), skinPoint.x, skinPoint.y))
            return i;
    return -1;
}

void SkinCanvas::SetPointer(int hovered, int pressed)
{
    const bool onPressed = pressed >= 0 && hovered == pressed;
    if (hovered == hovered_ && pressed == pressed_ && onPressed == pointerOnPressed_)
        return;
    const int changed[4] = {hovered_, pressed_, hovered, pressed};
    hovered_ = hovered;
    pressed_ = pressed;
    pointerOnPressed_ = onPressed;
    if (hasSkin_) {
        ComposeButtons();
        for (int index : changed)
            if (index >= 0)
                RefreshLayoutRect(geometry_, index);
    }
}

void SkinCanvas::OnMotion(wxMouseEvent& event)
{
    pointerPixel_ = SkinPixel(event.GetPosition());
    SetPointer(ButtonAt(pointerPixel_), pressed_);
    if (mode_ == PreviewMode::Layout) {
        if (drag_.active) {
            const SkinRect rect = draggedRect(drag_.start, drag_.hit.part, int64_t{pointerPixel_.x} - drag_.from.x,
                                              int64_t{pointerPixel_.y} - drag_.from.y);
            if (!sameRect(rect, layoutRect(geometry_, drag_.hit.index)))
                Edit(rect, false);
        } else {
            const wxPoint view = ViewStart();
            const LayoutHit hit =
                layoutHitAt(geometry_, selected_, double(event.GetX() + view.x) / zoom_,
                            double(event.GetY() + view.y) / zoom_, double(kHandleReach) / zoom_);
            SetCursor(hasSkin_ ? cursorFor(hit.part) : wxNullCursor);
        }
    }
    UpdateStatus();
}

void SkinCanvas::OnLeave(wxMouseEvent&)
{
    if (drag_.active)
        return;
    pointerPixel_ = wxDefaultPosition;
    if (pressed_ < 0)
        SetPointer(-1, -1);
    UpdateStatus();
}

void SkinCanvas::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();  // the canvas still takes the focus
    if (mode_ == PreviewMode::Try) {
        const int button = ButtonAt(SkinPixel(event.GetPosition()));
        if (button < 0)
            return;
        if (!HasCapture())
            CaptureMouse();
        SetPointer(button, button);
        return;
    }
    if (!hasSkin_)
        return;
    SetFocus();
    const wxPoint view = ViewStart();
    const LayoutHit hit = layoutHitAt(geometry_, selected_, double(event.GetX() + view.x) / zoom_,
                                      double(event.GetY() + view.y) / zoom_, double(kHandleReach) / zoom_);
    selected_ = hit.index;
    if (hit.index >= 0) {
        drag_.active = true;
        drag_.hit = hit;
        drag_.start = layoutRect(geometry_, hit.index);
        drag_.from = SkinPixel(event.GetPosition());
        if (!HasCapture())
            CaptureMouse();
    }
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::OnLeftUp(wxMouseEvent& event)
{
    if (HasCapture())
        ReleaseMouse();
    if (mode_ == PreviewMode::Try) {
        SetPointer(ButtonAt(SkinPixel(event.GetPosition())), -1);
        return;
    }
    if (drag_.active) {
        const SkinRect rect = layoutRect(geometry_, drag_.hit.index);
        Edit(rect, true);
        drag_.active = false;
    }
}

void SkinCanvas::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    if (drag_.active) {
        Edit(layoutRect(geometry_, drag_.hit.index), true);
        drag_.active = false;
    }
    SetPointer(-1, -1);
}

void SkinCanvas::OnWheel(wxMouseEvent& event)
{
    const int notches = event.GetWheelDelta() > 0 ? event.GetWheelRotation() / event.GetWheelDelta() : 0;
    if (notches == 0)
        return;
    if (event.ControlDown()) {
        SetZoom(zoom_ + (notches > 0 ? 1 : -1), event.GetPosition());
        return;
    }
    const wxPoint view = ViewStart();
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL || event.ShiftDown())
        Scroll(std::max(view.x + notches * kWheelStep, 0), view.y);
    else
        Scroll(view.x, std::max(view.y - notches * kWheelStep, 0));
}

void SkinCanvas::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const bool shift = event.ShiftDown();
    const bool layout = mode_ == PreviewMode::Layout && hasSkin_;
    if (key == WXK_TAB && !event.ControlDown()) {
        // Through the six rectangles, then on to the other controls: the keyboard is never kept.
        const int next = layout ? (shift ? selected_ - 1 : selected_ + 1) : -1;
        if (layout && next >= 0 && next < kLayoutRectCount && !(shift && selected_ < 0)) {
            Select(next);
            return;
        }
        Select(-1);
        Navigate(shift ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    }
    int dx = 0, dy = 0;
    switch (key) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: dx = -1; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: dx = 1; break;
    case WXK_UP: case WXK_NUMPAD_UP: dy = -1; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: dy = 1; break;
    case WXK_ESCAPE:
        if (layout && selected_ >= 0) {
            Select(-1);
            return;
        }
        break;
    default: break;
    }
    if (!layout || selected_ < 0 || (dx == 0 && dy == 0) || drag_.active) {
        event.Skip();
        return;
    }
    const int step = shift ? 10 : 1;
    const SkinRect rect = nudgedRect(layoutRect(geometry_, selected_), selected_, int64_t{dx} * step,
                                     int64_t{dy} * step, event.ControlDown());
    Edit(rect, true, nudgeMergeKey(selected_, dx, dy, event.ControlDown()));
}

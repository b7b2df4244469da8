// Drawing the skin at a zoom with the layout's outlines over it, and turning pointer and keys into rectangle changes.
#include "creator/skin_canvas.h"

#include "common/core/rect_math.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace {

constexpr int kCheckerSquare = 8;
// Handles are squares of 2 * kHandleHalf + 1 screen pixels, taken a pixel beyond.
constexpr int kHandleHalf = 3;
constexpr int kHandleReach = kHandleHalf + 1;
// The mark of a rectangle beyond the margin, at the margin's edge.
constexpr int kMarkSide = 14;
constexpr int kWheelStep = 48;
const wxColour kCheckerLight(238, 238, 238);
const wxColour kCheckerDark(204, 204, 204);
// Every outline is a light line on the rectangle's edge with a dark one just outside it,
// so that it shows on any art.
const wxColour kDark(16, 16, 16);
const wxColour kButtonLight(110, 190, 255);
const wxColour kReportLight(255, 130, 255);
const wxColour kSelectedLight(255, 170, 40);
const wxColour kCandidateLight(255, 235, 0);
// Labels: the light colour's deeper shade, white text.
const wxColour kButtonLabel(0, 90, 200);
const wxColour kReportLabel(180, 0, 180);
const wxColour kSelectedLabel(215, 100, 0);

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

// A screen rectangle from one already kept within the view's reach.
wxRect toWx(const Rect64& r)
{
    return wxRect(int(r.x), int(r.y), int(r.width), int(r.height));
}

// Screen rectangles are within the world, whose sides a picture of kMaxSkinSide at kMaxZoom
// keeps far inside int; typed rectangles may lie anywhere in int32, hence 64 bits until clipped.
Rect64 viewOf(const SkinRect& r, wxPoint origin, int zoom)
{
    const Rect64 wide = toRect64(r);
    return {wide.x * zoom - origin.x, wide.y * zoom - origin.y, wide.width * zoom, wide.height * zoom};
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

// A one-pixel ring on the edge pixels of `r`.
void ring(wxDC& dc, const wxRect& r, const wxPen& pen)
{
    dc.SetPen(pen);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r);
}

// Dark just outside `box`, light on its edge; `thick` adds a second light line inside.
void twoToneOutline(wxDC& dc, const wxRect& box, const wxColour& light, bool thick)
{
    ring(dc, wxRect(box).Inflate(1), wxPen(kDark, 1));
    ring(dc, box, wxPen(light, 1));
    if (thick && box.width > 2 && box.height > 2)
        ring(dc, wxRect(box).Deflate(1), wxPen(light, 1));
}

// A triangle on the side of `box` that faces where the rectangle lies.
void beyondMark(wxDC& dc, const wxRect& box, int beyondX, int beyondY, const wxColour& light)
{
    if (beyondX == 0 && beyondY == 0)
        return;
    constexpr int half = 5;
    const wxPoint centre(beyondX < 0 ? box.x + half + 1 : beyondX > 0 ? box.GetRight() - half - 1 : box.x + box.width / 2,
                         beyondY < 0 ? box.y + half + 1 : beyondY > 0 ? box.GetBottom() - half - 1
                                                                     : box.y + box.height / 2);
    // Tip towards the rectangle, base behind it.
    const wxPoint tip = centre + wxPoint(beyondX * half, beyondY * half);
    const wxPoint back = centre - wxPoint(beyondX * half, beyondY * half);
    const wxPoint across(beyondY != 0 ? half : 0, beyondX != 0 ? half : 0);
    const wxPoint points[3] = {tip, back + across, back - across};
    dc.SetPen(wxPen(kDark, 1));
    dc.SetBrush(wxBrush(light));
    dc.DrawPolygon(3, points);
}

// What each rectangle is called on the canvas: its row in the form, as the list beside it says.
wxString labelText(int index)
{
    return wxString::Format(wxS("%d"), index + 1);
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
    Bind(wxEVT_MIDDLE_DOWN, &SkinCanvas::OnMiddleDown, this);
    Bind(wxEVT_MIDDLE_UP, &SkinCanvas::OnMiddleUp, this);
    Bind(wxEVT_RIGHT_DOWN, &SkinCanvas::OnRightDown, this);
    Bind(wxEVT_MOUSEWHEEL, &SkinCanvas::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &SkinCanvas::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &SkinCanvas::OnKeyUp, this);
    Bind(wxEVT_KILL_FOCUS, &SkinCanvas::OnKillFocus, this);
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
    const std::vector<int> openBefore = OpenCandidates();
    geometry_ = geometry;
    if (size != size_)
        SetVirtualSize(size * zoom_ + wxSize(2 * kMargin, 2 * kMargin));
    size_ = size;
    if (redrawBase) {
        Compose();
        Refresh(false);
    } else {
        ComposeButtons();
        // New numbers only: what moved is painted again, not the whole skin (a drag's frame).
        bool moved = false;
        for (int i = 0; i < kLayoutRectCount; ++i)
            if (!sameRect(layoutRect(before, i), layoutRect(geometry_, i))) {
                RefreshLayoutRect(before, i);
                RefreshLayoutRect(geometry_, i);
                moved = true;
            }
        if (moved && mode_ == PreviewMode::Layout && !bare_) {
            // A label may give way to another that moved.
            const wxPoint origin = Origin();
            const auto was = Labels(before, origin, zoom_, kMargin), now = Labels(geometry_, origin, zoom_, kMargin);
            for (int i = 0; i < kLayoutRectCount; ++i)
                if (was[size_t(i)] != now[size_t(i)]) {
                    RefreshRect(was[size_t(i)], false);
                    RefreshRect(now[size_t(i)], false);
                }
            // A candidate shows again, or goes, as a button leaves or covers it.
            const std::vector<int> openNow = OpenCandidates();
            if (openNow != openBefore)
                for (size_t k = 0; k < candidates_.size(); ++k) {
                    wxRect box = toWx(Shown(candidates_[k], origin, zoom_, kMargin).box);
                    RefreshRect(box.Inflate(2), false);
                }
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
    drawn_.clear();
    frameImage_ = wxImage();
    size_ = wxSize();
    hovered_ = pressed_ = -1;
    drag_.active = false;
    pan_.active = false;
    candidates_.clear();
    candidate_ = -1;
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
    buttonsClipFor_ = wxRect(-1, -1, 0, 0);
    frame_ = wxBitmap();
    ComposeButtons();
}

void SkinCanvas::ComposeButtons()
{
    // Only what the last composition drew over base_ is put back: a drag's frame costs its
    // rectangles, not a copy of the whole picture (16 MB at 2048 x 2048). Every drawing is
    // opaque and done again below, so the pixels are those of a fresh copy.
    const std::vector<wxRect> before = drawn_;
    drawn_.clear();
    const bool whole = !frame_.IsOk() || frame_.GetSize() != base_.GetSize();
    if (whole) {
        frame_ = base_.GetSubBitmap(wxRect(size_));
        frameImage_ = wxImage();
    }
    wxMemoryDC dc(frame_);
    if (!whole) {
        wxMemoryDC source(base_);
        for (const wxRect& r : before)
            dc.Blit(r.GetPosition(), r.GetSize(), &source, r.GetPosition(), wxCOPY);
    }
    const wxRect skinArea(size_);
    const auto drawing = [&](const wxBitmap& bitmap, const wxPoint& at) {
        dc.DrawBitmap(bitmap, at, false);
        const wxRect r = wxRect(at, bitmap.GetSize()).Intersect(skinArea);
        if (!r.IsEmpty())
            drawn_.push_back(r);
    };
    dc.SetDeviceClippingRegion(shape_);
    if (reportPicture_.IsOk() && !bare_)
        drawing(reportPicture_, pieces_.reportRect.GetPosition());
    bool underReport = false;
    for (int i = 0; i < kSkinButtonCount; ++i) {
        const SkinButtonPieces& button = pieces_.buttons[i];
        // In the viewer the report view lies over the buttons: whatever of a button it covers
        // never shows, in any state. The shape without it is made only when a button lies
        // there, and again only when the report area moves.
        if (!underReport && button.rect.Intersects(pieces_.reportRect)) {
            underReport = true;
            if (buttonsClipFor_ != pieces_.reportRect) {
                buttonsClipFor_ = pieces_.reportRect;
                buttonsClip_ = shape_;
                buttonsClip_.Subtract(pieces_.reportRect);
            }
            dc.DestroyClippingRegion();
            dc.SetDeviceClippingRegion(buttonsClip_);
        }
        SkinButtonState state = kButtonNormal;
        if (i == pressed_ && pointerOnPressed_)
            state = kButtonPressed;
        else if (i == hovered_ && pressed_ < 0)
            state = kButtonHover;
        const wxBitmap& picture = button.Picture(state);
        if (picture.IsOk())
            drawing(picture, button.rect.GetPosition());
    }
    // The zoomed drawing's copy follows the same rectangles.
    if (frameImage_.IsOk()) {
        dc.SelectObject(wxNullBitmap);
        std::vector<wxRect> changed = before;
        changed.insert(changed.end(), drawn_.begin(), drawn_.end());
        for (const wxRect& r : changed)
            frameImage_.Paste(frame_.GetSubBitmap(r).ConvertToImage(), r.x, r.y);
    }
}

wxPoint SkinCanvas::Origin() const
{
    return ViewStart() - wxPoint(kMargin, kMargin);
}

Rect64 SkinCanvas::World(wxPoint origin, int zoom, int margin) const
{
    return {-int64_t{origin.x} - margin, -int64_t{origin.y} - margin, int64_t{size_.x} * zoom + 2 * margin,
            int64_t{size_.y} * zoom + 2 * margin};
}

ShownRect SkinCanvas::Shown(const SkinRect& rect, wxPoint origin, int zoom, int margin) const
{
    return shownRect(viewOf(rect, origin, zoom), World(origin, zoom, margin), kMarkSide);
}

std::array<wxRect, kLayoutRectCount> SkinCanvas::Labels(const SkinGeometry& geometry, wxPoint origin, int zoom,
                                                        int margin) const
{
    if (labelSize_ == wxDefaultSize) {
        wxBitmap scratch(1, 1);
        wxMemoryDC dc(scratch);
        dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        const wxSize digit = dc.GetTextExtent(wxS("6"));
        labelSize_ = wxSize(digit.x + 8, digit.y + 2);
    }
    // The selected one first: it keeps its label at its corner.
    std::vector<int> order;
    if (selected_ >= 0)
        order.push_back(selected_);
    for (int i = 0; i < kLayoutRectCount; ++i)
        if (i != selected_)
            order.push_back(i);
    std::vector<Rect64> owners;
    for (int i : order)
        owners.push_back(Shown(layoutRect(geometry, i), origin, zoom, margin).box);
    const std::vector<Rect64> boxes = placeLabels(owners, labelSize_.x, labelSize_.y);
    std::array<wxRect, kLayoutRectCount> labels;
    for (size_t k = 0; k < order.size(); ++k)
        if (boxes[k].hasArea())
            labels[size_t(order[k])] = toWx(boxes[k]);
    return labels;
}

std::vector<int> SkinCanvas::OpenCandidates() const
{
    std::vector<int> open;
    for (size_t k = 0; k < candidates_.size(); ++k) {
        const Rect64 candidate = toRect64(candidates_[k]);
        bool covered = false;
        for (const SkinRect& button : geometry_.buttons)
            covered = covered || overlaps(toRect64(button), candidate);
        if (!covered)
            open.push_back(int(k));
    }
    return open;
}

namespace {

// The parts of `box` off the picture: up to four bands around what lies on it.
std::vector<Rect64> offPicture(const Rect64& box, const Rect64& picture)
{
    const Rect64 on = intersection(box, picture);
    if (!on.hasArea())
        return {box};
    std::vector<Rect64> bands;
    const auto add = [&](Rect64 r) {
        if (r.hasArea())
            bands.push_back(r);
    };
    add({box.x, box.y, box.width, on.y - box.y});
    add({box.x, on.bottom(), box.width, box.bottom() - on.bottom()});
    add({box.x, on.y, on.x - box.x, on.height});
    add({on.right(), on.y, box.right() - on.right(), on.height});
    return bands;
}

}  // namespace

void SkinCanvas::DrawOverlay(wxDC& dc, wxPoint origin, int zoom, int margin) const
{
    const Rect64 picture{-int64_t{origin.x}, -int64_t{origin.y}, int64_t{size_.x} * zoom, int64_t{size_.y} * zoom};
    // Candidates under the six, dashed: light dashes over a dark line.
    const wxPen dark(kDark, 1);
    wxPen dashes(kCandidateLight, 1, wxPENSTYLE_SHORT_DASH);
    for (int k : OpenCandidates()) {
        const ShownRect shown = Shown(candidates_[size_t(k)], origin, zoom, margin);
        if (!shown.box.hasArea())
            continue;
        const wxRect box = toWx(shown.box);
        for (const wxRect& r : {wxRect(box).Inflate(1), box}) {
            ring(dc, r, dark);
            ring(dc, r, dashes);
        }
        if (k == candidate_)
            twoToneOutline(dc, wxRect(box).Deflate(1), kCandidateLight, true);
    }

    // The report area first: the buttons' outlines lie over it, as the buttons do; the
    // selected one last.
    int order[kLayoutRectCount] = {kReportIndex, 0, 1, 2, 3, 4};
    if (selected_ >= 0)
        std::stable_partition(std::begin(order), std::end(order), [&](int i) { return i != selected_; });
    for (int index : order) {
        const SkinRect r = layoutRect(geometry_, index);
        const ShownRect shown = Shown(r, origin, zoom, margin);
        if (!shown.box.hasArea())
            continue;
        const bool selected = index == selected_;
        const wxColour& light = selected ? kSelectedLight : index == kReportIndex ? kReportLight : kButtonLight;
        const wxRect box = toWx(shown.box);
        // Hatched where it leaves the picture: crossed lines of both tones.
        dc.SetPen(*wxTRANSPARENT_PEN);
        for (const Rect64& band : offPicture(shown.box, picture)) {
            dc.SetBrush(wxBrush(kDark, wxBRUSHSTYLE_BDIAGONAL_HATCH));
            dc.DrawRectangle(toWx(band));
            dc.SetBrush(wxBrush(light, wxBRUSHSTYLE_FDIAGONAL_HATCH));
            dc.DrawRectangle(toWx(band));
        }
        twoToneOutline(dc, box, light, selected);
        beyondMark(dc, box, shown.beyondX, shown.beyondY, light);

        if (selected && index != kReportIndex && !shown.mark) {
            dc.SetPen(dark);
            dc.SetBrush(*wxWHITE_BRUSH);
            for (const auto& place : handlePlaces2(r)) {
                const int64_t hx = place[0] * zoom / 2 - origin.x, hy = place[1] * zoom / 2 - origin.y;
                if (containsPoint(shown.box, hx, hy) || containsPoint(shown.box, hx - 1, hy - 1))
                    dc.DrawRectangle(int(hx) - kHandleHalf, int(hy) - kHandleHalf, 2 * kHandleHalf + 1,
                                     2 * kHandleHalf + 1);
            }
        }
    }

    // Numbers, as the list beside the canvas names them, none over another.
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(*wxWHITE);
    const auto labels = Labels(geometry_, origin, zoom, margin);
    for (int index = 0; index < kLayoutRectCount; ++index) {
        const wxRect& box = labels[size_t(index)];
        if (box.IsEmpty())
            continue;
        const wxColour& fill = index == selected_ ? kSelectedLabel : index == kReportIndex ? kReportLabel : kButtonLabel;
        dc.SetPen(dark);
        dc.SetBrush(wxBrush(fill));
        dc.DrawRectangle(box);
        const wxString text = labelText(index);
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, box.x + (box.width - extent.x) / 2, box.y + (box.height - extent.y) / 2);
    }
}

wxRect SkinCanvas::ReportLabelRect() const
{
    if (!hasSkin_ || mode_ != PreviewMode::Layout || bare_)
        return wxRect();
    return Labels(geometry_, wxPoint(0, 0), 1, 0)[kReportIndex];
}

wxPoint SkinCanvas::ClientOfSkin(const wxPoint& skin) const
{
    const wxPoint origin = Origin();
    return wxPoint(skin.x * zoom_ - origin.x, skin.y * zoom_ - origin.y);
}

wxBitmap SkinCanvas::Picture() const
{
    if (!hasSkin_ || !frame_.IsOk())
        return wxBitmap();
    wxBitmap picture = frame_.GetSubBitmap(wxRect(size_));
    if (mode_ == PreviewMode::Layout && !bare_) {
        wxMemoryDC dc(picture);
        DrawOverlay(dc, wxPoint(0, 0), 1, 0);
    }
    return picture;
}

wxPoint SkinCanvas::ViewStart() const
{
    return CalcUnscrolledPosition(wxPoint(0, 0));
}

wxPoint SkinCanvas::SkinPixel(const wxPoint& client) const
{
    const wxPoint origin = Origin();
    return wxPoint(int(skinPixelAt(int64_t{client.x} + origin.x, zoom_)),
                   int(skinPixelAt(int64_t{client.y} + origin.y, zoom_)));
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
    const wxPoint origin = Origin();
    if (zoom_ == 1) {
        dc.DrawBitmap(frame_, -origin.x, -origin.y, false);
    } else {
        // Only the visible part is scaled, pixel by pixel, and drawn 1:1: the toolkit's own
        // scaled drawing smooths on GTK whatever it is asked.
        // Only what is to be painted again: a drag's frame repaints a few rectangles.
        const wxRect update = GetUpdateRegion().GetBox().Intersect(wxRect(GetClientSize()));
        const int x0 = std::max(0, int(skinPixelAt(int64_t{origin.x} + update.x, zoom_)));
        const int y0 = std::max(0, int(skinPixelAt(int64_t{origin.y} + update.y, zoom_)));
        const int x1 = std::min(size_.x, int(skinPixelAt(int64_t{origin.x} + update.GetRight(), zoom_)) + 1);
        const int y1 = std::min(size_.y, int(skinPixelAt(int64_t{origin.y} + update.GetBottom(), zoom_)) + 1);
        if (x1 > x0 && y1 > y0) {
            if (!frameImage_.IsOk())
                frameImage_ = frame_.ConvertToImage();
            const wxImage part = frameImage_.GetSubImage(wxRect(x0, y0, x1 - x0, y1 - y0))
                                     .Scale((x1 - x0) * zoom_, (y1 - y0) * zoom_, wxIMAGE_QUALITY_NEAREST);
            dc.DrawBitmap(wxBitmap(part), x0 * zoom_ - origin.x, y0 * zoom_ - origin.y, false);
        }
    }
    if (mode_ == PreviewMode::Layout && !bare_)
        DrawOverlay(dc, origin, zoom_, kMargin);
}

void SkinCanvas::SetMode(PreviewMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    drag_.active = false;
    pan_.active = false;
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
    // The margin keeps its screen size: only the picture's part of the offset scales.
    const int64_t x = scrollKeepingPoint(view.x, int64_t{anchor.x} - kMargin, zoom_, zoom);
    const int64_t y = scrollKeepingPoint(view.y, int64_t{anchor.y} - kMargin, zoom_, zoom);
    zoom_ = zoom;
    SetVirtualSize(WholeSize());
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
    index = index >= 0 && index < kLayoutRectCount ? index : -1;
    const bool changed = index != selected_;
    selected_ = index;
    if (index >= 0)
        candidate_ = -1;
    Refresh(false);
    UpdateStatus();
    if (changed && onSelect)
        onSelect(selected_);
}

void SkinCanvas::ShowRect(int index)
{
    if (!hasSkin_ || index < 0 || index >= kLayoutRectCount)
        return;
    const ShownRect shown = Shown(layoutRect(geometry_, index), Origin(), zoom_, kMargin);
    if (!shown.box.hasArea())
        return;
    const wxRect box = toWx(shown.box);
    const wxRect client(GetClientSize());
    if (client.Contains(box))
        return;
    const wxPoint view = ViewStart();
    const wxPoint centre = box.GetPosition() + box.GetSize() / 2 - client.GetSize() / 2;
    Scroll(std::max(0, view.x + centre.x), std::max(0, view.y + centre.y));
    Refresh(false);
}

void SkinCanvas::SetCandidates(const std::vector<SkinRect>& candidates)
{
    candidates_ = candidates;
    candidate_ = -1;
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::SelectCandidate(int candidate)
{
    candidate_ = candidate >= 0 && size_t(candidate) < candidates_.size() ? candidate : -1;
    if (candidate_ >= 0 && selected_ >= 0) {
        selected_ = -1;
        if (onSelect)
            onSelect(-1);
    }
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::AssignCandidate(int button)
{
    if (candidate_ < 0 || button < 0 || button >= kSkinButtonCount)
        return;
    const SkinRect rect = candidates_[size_t(candidate_)];
    candidate_ = -1;
    if (onEdit) {
        onEdit(button, rect, true, 0);
    } else {
        geometry_ = withLayoutRect(geometry_, button, rect);
        Refresh(false);
    }
    Select(button);
}

void SkinCanvas::Swap(int a, int b)
{
    if (a < 0 || b < 0 || a >= kSkinButtonCount || b >= kSkinButtonCount || a == b)
        return;
    const SkinRect ra = layoutRect(geometry_, a), rb = layoutRect(geometry_, b);
    if (onEditMany) {
        onEditMany({{a, rb}, {b, ra}});
    } else {
        geometry_ = withLayoutRect(withLayoutRect(geometry_, a, rb), b, ra);
        Refresh(false);
    }
    UpdateStatus();
}

void SkinCanvas::ShowMenu(const wxPoint& client)
{
    constexpr int kAssignFirst = wxID_HIGHEST + 1, kSwapFirst = wxID_HIGHEST + 11;
    wxMenu menu;
    const auto itemText = [](int i) { return wxString::Format(wxS("&%d "), i + 1) + wxString::FromUTF8(layoutRectName(i)); };
    if (candidate_ >= 0) {
        auto* to = new wxMenu;
        for (int b = 0; b < kSkinButtonCount; ++b)
            to->Append(kAssignFirst + b, itemText(b));
        menu.AppendSubMenu(to, wxString(L"Affecter à …"));
    } else if (selected_ >= 0 && selected_ < kSkinButtonCount) {
        auto* with = new wxMenu;
        for (int b = 0; b < kSkinButtonCount; ++b)
            if (b != selected_)
                with->Append(kSwapFirst + b, itemText(b));
        menu.AppendSubMenu(with, wxString(L"Échanger avec …"));
    } else {
        return;
    }
    const int chosen = GetPopupMenuSelectionFromUser(menu, client);
    if (chosen >= kAssignFirst && chosen < kAssignFirst + kSkinButtonCount)
        AssignCandidate(chosen - kAssignFirst);
    else if (chosen >= kSwapFirst && chosen < kSwapFirst + kSkinButtonCount)
        Swap(selected_, chosen - kSwapFirst);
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
    } else if (candidate_ >= 0 && mode_ == PreviewMode::Layout) {
        const SkinRect r = candidates_[size_t(candidate_)];
        status += wxString::Format(L"    Zone détectée : %d, %d, %d × %d (1 à 5 : l'affecter à ce bouton)", r.x, r.y,
                                   r.width, r.height);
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
    geometry_ = withLayoutRect(geometry_, index, rect);
    Refresh(false);
    UpdateStatus();
}

void SkinCanvas::RefreshLayoutRect(const SkinGeometry& geometry, int index)
{
    const ShownRect shown = Shown(layoutRect(geometry, index), Origin(), zoom_, kMargin);
    if (!shown.box.hasArea())
        return;
    // Its pixels, its outline just outside and its handles.
    RefreshRect(toWx(shown.box).Inflate(kHandleReach + 1).Intersect(wxRect(GetClientSize())), false);
}

// The topmost button under the pointer, and only where the window exists and the report
// view does not lie over it: the viewer's buttons are cut by its shape like the rest.
int SkinCanvas::ButtonAt(const wxPoint& skinPoint) const
{
    if (!hasSkin_ || shape_.Contains(skinPoint) == wxOutRegion)
        return -1;
    // The form's numbers, not the toolkit's rectangles: a typed value near the int32 limits
    // would overflow their edges.
    if (containsPoint(toRect64(layoutRect(geometry_, kReportIndex)), skinPoint.x, skinPoint.y))
        return -1;
    for (int i = kSkinButtonCount - 1; i >= 0; --i)
        if (containsPoint(toRect64(geometry_.buttons[size_t(i)]), skinPoint.x, skinPoint.y))
            return i;
    return -1;
}

SkinCanvas::Hit SkinCanvas::HitAt(const wxPoint& client) const
{
    Hit hit;
    const wxPoint origin = Origin();
    if (!hasSkin_ || !containsPoint(World(origin, zoom_, kMargin), client.x, client.y))
        return hit;
    const double sx = double(int64_t{client.x} + origin.x) / zoom_, sy = double(int64_t{client.y} + origin.y) / zoom_;
    const LayoutHit rect = layoutHitAt(geometry_, selected_, sx, sy, double(kHandleReach) / zoom_);
    if (rect.index >= 0 && rect.index == selected_) {
        hit.rect = rect;
        return hit;
    }
    // The marks of rectangles beyond the margin lie over what is there.
    const int order[kLayoutRectCount + 1] = {selected_, 4, 3, 2, 1, 0, kReportIndex};
    for (int index : order)
        if (index >= 0) {
            const ShownRect shown = Shown(layoutRect(geometry_, index), origin, zoom_, kMargin);
            if (shown.mark && containsPoint(shown.box, client.x, client.y)) {
                hit.rect = {index, LayoutPart::Inside};
                return hit;
            }
        }
    if (rect.index < 0 || rect.index == kReportIndex)
        for (int k : OpenCandidates()) {
            const Rect64 candidate = toRect64(candidates_[size_t(k)]);
            if (sx >= double(candidate.x) && sy >= double(candidate.y) && sx < double(candidate.right()) &&
                sy < double(candidate.bottom())) {
                hit.candidate = k;
                return hit;
            }
        }
    hit.rect = rect;
    return hit;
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

void SkinCanvas::StartPan(const wxPoint& client)
{
    pan_.active = true;
    pan_.from = ClientToScreen(client);
    pan_.view = ViewStart();
    SetCursor(wxCursor(wxCURSOR_HAND));
    if (!HasCapture())
        CaptureMouse();
}

void SkinCanvas::OnMotion(wxMouseEvent& event)
{
    if (pan_.active) {
        // The picture follows the hand: dragging right brings what lies left into view.
        const wxPoint travel = ClientToScreen(event.GetPosition()) - pan_.from;
        Scroll(std::max(0, pan_.view.x - travel.x), std::max(0, pan_.view.y - travel.y));
        pointerPixel_ = SkinPixel(event.GetPosition());
        UpdateStatus();
        return;
    }
    pointerPixel_ = SkinPixel(event.GetPosition());
    SetPointer(ButtonAt(pointerPixel_), pressed_);
    if (mode_ == PreviewMode::Layout) {
        if (drag_.active) {
            if (pointerPixel_ != drag_.from)
                drag_.moved = true;
            const SkinRect rect =
                drag_.drawing ? spannedRect(drag_.from.x, drag_.from.y, pointerPixel_.x, pointerPixel_.y)
                              : draggedRect(drag_.start, drag_.hit.part, int64_t{pointerPixel_.x} - drag_.from.x,
                                            int64_t{pointerPixel_.y} - drag_.from.y);
            if (drag_.moved && !sameRect(rect, layoutRect(geometry_, drag_.hit.index)))
                Edit(rect, false);
        } else if (hasSkin_) {
            const Hit hit = HitAt(event.GetPosition());
            // Where nothing is, a press draws the selected button or places the report area.
            const bool draws = hit.rect.index < 0 && hit.candidate < 0 && selected_ >= 0;
            SetCursor(spaceHeld_ ? wxCursor(wxCURSOR_HAND)
                      : draws    ? wxCursor(wxCURSOR_CROSS)
                      : hit.candidate >= 0 ? wxCursor(wxCURSOR_HAND)
                                           : cursorFor(hit.rect.part));
        } else {
            SetCursor(wxNullCursor);
        }
    }
    UpdateStatus();
}

void SkinCanvas::OnLeave(wxMouseEvent&)
{
    if (drag_.active || pan_.active)
        return;
    pointerPixel_ = wxDefaultPosition;
    if (pressed_ < 0)
        SetPointer(-1, -1);
    UpdateStatus();
}

void SkinCanvas::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();  // the canvas still takes the focus
    if (spaceHeld_ && hasSkin_) {
        StartPan(event.GetPosition());
        return;
    }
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
    const wxPoint pixel = SkinPixel(event.GetPosition());
    const wxPoint origin = Origin();
    const double sx = double(int64_t{event.GetX()} + origin.x) / zoom_;
    const double sy = double(int64_t{event.GetY()} + origin.y) / zoom_;
    if (event.AltDown()) {
        // The next one down the stack under the pointer, round again after the last.
        const std::vector<int> stack = layoutRectsAt(geometry_, sx, sy);
        if (!stack.empty()) {
            const auto at = std::find(stack.begin(), stack.end(), selected_);
            Select(at == stack.end() ? stack.front() : stack[size_t(at - stack.begin() + 1) % stack.size()]);
        }
        return;
    }
    const Hit hit = HitAt(event.GetPosition());
    if (hit.candidate >= 0) {
        SelectCandidate(hit.candidate);
        return;
    }
    candidate_ = -1;
    drag_ = Drag();
    drag_.from = pixel;
    if (hit.rect.index >= 0) {
        drag_.active = true;
        drag_.hit = hit.rect;
        drag_.start = layoutRect(geometry_, hit.rect.index);
        const std::vector<int> stack = layoutRectsAt(geometry_, sx, sy);
        if (hit.rect.part == LayoutPart::Inside && hit.rect.index == selected_ && !stack.empty() &&
            stack.front() != selected_)
            drag_.clickSelects = stack.front();
        Select(hit.rect.index);
    } else if (selected_ == kReportIndex) {
        // Its size is the format's: a click places its corner, and a drag carries it on.
        drag_.active = true;
        drag_.moved = true;
        drag_.hit = {kReportIndex, LayoutPart::Inside};
        drag_.start = {pixel.x, pixel.y, kReportWidth, kReportHeight};
        Edit(drag_.start, false);
    } else if (selected_ >= 0) {
        drag_.active = true;
        drag_.drawing = true;
        drag_.hit = {selected_, LayoutPart::None};
        drag_.start = layoutRect(geometry_, selected_);
    } else {
        Refresh(false);
    }
    if (drag_.active && !HasCapture())
        CaptureMouse();
    UpdateStatus();
}

void SkinCanvas::OnLeftUp(wxMouseEvent& event)
{
    if (HasCapture() && !(pan_.active && event.MiddleIsDown()))
        ReleaseMouse();
    if (pan_.active) {
        pan_.active = false;
        SetCursor(spaceHeld_ ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
        return;
    }
    if (mode_ == PreviewMode::Try) {
        SetPointer(ButtonAt(SkinPixel(event.GetPosition())), -1);
        return;
    }
    if (!drag_.active)
        return;
    if (drag_.drawing && !drag_.moved) {
        // A click where nothing is lets go of the selection, as in a drawing program.
        drag_.active = false;
        Select(-1);
        return;
    }
    if (!drag_.moved && drag_.clickSelects >= 0) {
        drag_.active = false;
        Select(drag_.clickSelects);
        return;
    }
    Edit(layoutRect(geometry_, drag_.hit.index), true);
    drag_.active = false;
}

void SkinCanvas::OnMiddleDown(wxMouseEvent& event)
{
    event.Skip();
    if (hasSkin_ && !drag_.active)
        StartPan(event.GetPosition());
}

void SkinCanvas::OnMiddleUp(wxMouseEvent&)
{
    if (!pan_.active)
        return;
    pan_.active = false;
    if (HasCapture())
        ReleaseMouse();
    SetCursor(spaceHeld_ ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

void SkinCanvas::OnRightDown(wxMouseEvent& event)
{
    if (mode_ != PreviewMode::Layout || !hasSkin_ || drag_.active || pan_.active)
        return;
    SetFocus();
    const Hit hit = HitAt(event.GetPosition());
    if (hit.candidate >= 0)
        SelectCandidate(hit.candidate);
    else if (hit.rect.index >= 0)
        Select(hit.rect.index);
    else
        return;
    ShowMenu(event.GetPosition());
}

void SkinCanvas::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    pan_.active = false;
    if (drag_.active) {
        if (drag_.moved)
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
    // As GIMP and Inkscape: the wheel away from the user shows what lies above, and with
    // Shift what lies left; a sideways wheel goes its own way.
    const wxPoint view = ViewStart();
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        Scroll(std::max(view.x + notches * kWheelStep, 0), view.y);
    else if (event.ShiftDown())
        Scroll(std::max(view.x - notches * kWheelStep, 0), view.y);
    else
        Scroll(view.x, std::max(view.y - notches * kWheelStep, 0));
}

void SkinCanvas::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const bool shift = event.ShiftDown();
    const bool layout = mode_ == PreviewMode::Layout && hasSkin_;
    if (key == WXK_SPACE && event.GetModifiers() == wxMOD_NONE && hasSkin_) {
        if (!spaceHeld_) {
            spaceHeld_ = true;
            if (!drag_.active)
                SetCursor(wxCursor(wxCURSOR_HAND));
        }
        return;
    }
    if (key == WXK_TAB && !event.ControlDown()) {
        // With the pointer resting on a stack, Tab first walks the stack, the top first,
        // then goes on as usual.
        if (layout && !shift && pointerPixel_ != wxDefaultPosition) {
            if (walk_.at != pointerPixel_) {
                walk_ = StackWalk();
                walk_.at = pointerPixel_;
                const std::vector<int> stack =
                    layoutRectsAt(geometry_, pointerPixel_.x + 0.5, pointerPixel_.y + 0.5);
                if (stack.size() >= 2) {
                    const auto at = std::find(stack.begin(), stack.end(), selected_);
                    // Those after the selected one, then those before it.
                    if (at != stack.end())
                        walk_.order.assign(at + 1, stack.end()), walk_.order.insert(walk_.order.end(), stack.begin(), at);
                    else
                        walk_.order = stack;
                }
            }
            if (walk_.next < walk_.order.size()) {
                Select(walk_.order[walk_.next++]);
                return;
            }
        }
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
    if (layout && candidate_ >= 0 && event.GetModifiers() == wxMOD_NONE) {
        const int button = key >= '1' && key <= '5' ? key - '1'
                           : key >= WXK_NUMPAD1 && key <= WXK_NUMPAD5 ? key - WXK_NUMPAD1
                                                                       : -1;
        if (button >= 0) {
            AssignCandidate(button);
            return;
        }
    }
    int dx = 0, dy = 0;
    switch (key) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: dx = -1; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: dx = 1; break;
    case WXK_UP: case WXK_NUMPAD_UP: dy = -1; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: dy = 1; break;
    case WXK_ESCAPE:
        if (layout && (selected_ >= 0 || candidate_ >= 0)) {
            SelectCandidate(-1);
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

void SkinCanvas::OnKeyUp(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_SPACE && spaceHeld_) {
        spaceHeld_ = false;
        if (!pan_.active)
            SetCursor(wxNullCursor);
        return;
    }
    event.Skip();
}

void SkinCanvas::OnKillFocus(wxFocusEvent& event)
{
    spaceHeld_ = false;
    event.Skip();
}

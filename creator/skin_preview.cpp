// Drawing the preview from the shared skin pieces, following the pointer, and listing the problems.
#include "creator/skin_preview.h"

#include "common/skin.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

namespace {

constexpr int kCheckerSquare = 8;
constexpr int kFileCheckMs = 1000;
constexpr int kMinListWidth = 640;
const wxColour kCheckerLight(238, 238, 238);
const wxColour kCheckerDark(204, 204, 204);
const wxColour kReportOutline(255, 0, 255);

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

wxString fromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

}  // namespace

SkinCanvas::SkinCanvas(wxWindow* parent)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE, wxS("skinCanvas"))
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetScrollRate(10, 10);
    Bind(wxEVT_PAINT, &SkinCanvas::OnPaint, this);
    Bind(wxEVT_MOTION, &SkinCanvas::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &SkinCanvas::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &SkinCanvas::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &SkinCanvas::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &SkinCanvas::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &SkinCanvas::OnCaptureLost, this);
}

void SkinCanvas::ShowSkin(const wxRegion& shape, const SkinPieces& pieces, const wxSize& size, bool newPictures)
{
    const bool redrawBase = newPictures || !hasSkin_ || size != size_ || !base_.IsOk();
    hasSkin_ = true;
    shape_ = shape;
    pieces_ = pieces;
    if (size != size_)
        SetVirtualSize(size);
    size_ = size;
    if (redrawBase)
        Compose();
    else
        ComposeButtons();
    Refresh(false);
}

void SkinCanvas::ShowNothing(const wxString& why)
{
    hasSkin_ = false;
    why_ = why;
    pieces_ = SkinPieces();
    shape_ = wxRegion();
    base_ = frame_ = wxBitmap();
    size_ = wxSize();
    hovered_ = pressed_ = -1;
    SetVirtualSize(wxSize(1, 1));
    Refresh(false);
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
    wxMemoryDC dc(frame_);
    dc.SetDeviceClippingRegion(shape_);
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
    dc.DestroyClippingRegion();

    // The report area: its own background is the normal picture under it, already there;
    // only its outline and size are added, so the designer sees where the report goes.
    const wxRect& report = pieces_.reportRect;
    dc.SetPen(wxPen(kReportOutline, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(report);
    // The rectangle is clamped near the canvas (ToolkitRect); the area's size is fixed.
    const wxString label = wxString::Format(L"%d × %d", kReportWidth, kReportHeight);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const wxSize text = dc.GetTextExtent(label);
    reportLabel_ = wxRect(report.x + 2, report.y + 2, text.x + 6, text.y + 2);
    dc.SetBrush(wxBrush(kReportOutline));
    dc.DrawRectangle(reportLabel_);
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(label, reportLabel_.x + 3, reportLabel_.y + 1);
}

void SkinCanvas::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    DoPrepareDC(dc);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    if (hasSkin_ && frame_.IsOk()) {
        dc.DrawBitmap(frame_, 0, 0, false);
    } else if (!why_.empty()) {
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        dc.DrawText(why_, 10, 10);
    }
}

// The topmost button under the pointer, and only where the window exists: the viewer's
// buttons are cut by its shape like the rest.
int SkinCanvas::ButtonAt(const wxPoint& skinPoint) const
{
    if (!hasSkin_ || shape_.Contains(skinPoint) == wxOutRegion)
        return -1;
    for (int i = kSkinButtonCount - 1; i >= 0; --i)
        if (containsPoint(pieces_.buttons[i].area, skinPoint.x, skinPoint.y))
            return i;
    return -1;
}

void SkinCanvas::SetPointer(int hovered, int pressed)
{
    const bool onPressed = pressed >= 0 && hovered == pressed;
    if (hovered == hovered_ && pressed == pressed_ && onPressed == pointerOnPressed_)
        return;
    hovered_ = hovered;
    pressed_ = pressed;
    pointerOnPressed_ = onPressed;
    if (hasSkin_) {
        ComposeButtons();
        Refresh(false);
    }
}

void SkinCanvas::OnMotion(wxMouseEvent& event)
{
    SetPointer(ButtonAt(CalcUnscrolledPosition(event.GetPosition())), pressed_);
}

void SkinCanvas::OnLeave(wxMouseEvent&)
{
    if (pressed_ < 0)
        SetPointer(-1, -1);
}

void SkinCanvas::OnLeftDown(wxMouseEvent& event)
{
    const int button = ButtonAt(CalcUnscrolledPosition(event.GetPosition()));
    event.Skip();  // the canvas still takes the focus
    if (button < 0)
        return;
    if (!HasCapture())
        CaptureMouse();
    SetPointer(button, button);
}

void SkinCanvas::OnLeftUp(wxMouseEvent& event)
{
    if (HasCapture())
        ReleaseMouse();
    SetPointer(ButtonAt(CalcUnscrolledPosition(event.GetPosition())), -1);
}

void SkinCanvas::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    SetPointer(-1, -1);
}

SkinPreviewFrame::SkinPreviewFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxString(L"Aperçu de la skin"), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, wxS("preview")),
      fileCheck_(this)
{
    // Its list and canvas send command events of their own; the form is not their parent in that sense.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    canvas = new SkinCanvas(this);
    sizer->Add(canvas, 1, wxEXPAND);
    problemList = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 7 * GetCharHeight() + 8),
                                0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB | wxLB_HSCROLL, wxDefaultValidator,
                                wxS("problems"));
    sizer->Add(problemList, 0, wxEXPAND | wxTOP, 4);
    SetSizer(sizer);
    SetClientSize(wxSize(480, 300));
    Bind(wxEVT_TIMER, &SkinPreviewFrame::OnRecheckFiles, this);
    fileCheck_.Start(kFileCheckMs);
}

void SkinPreviewFrame::ShowForm(const PreviewForm& form)
{
    form_ = form;
    const bool maskChanged = pictures_[kMaskPicture].Refresh(form.picturePaths[kMaskPicture]);
    const bool normalChanged = pictures_[kNormalPicture].Refresh(form.picturePaths[kNormalPicture]);
    for (int p = kActivePicture; p <= kHoverPicture; ++p)
        pictures_[p].Refresh(form.picturePaths[p]);
    if (normalChanged)
        background_ = wxBitmap();

    const CachedPicture& mask = pictures_[kMaskPicture];
    if (maskChanged) {
        coverage_ = mask.State() == PictureState::Read
                        ? coverageOfMask(mask.Image().GetData(), mask.Image().GetWidth(), mask.Image().GetHeight())
                        : MaskCoverage();
        shape_ = wxRegion();
    }

    SkinFormFacts facts;
    for (int p = 0; p < 4; ++p)
        facts.pictures[size_t(p)] = pictures_[p].Facts();
    facts.grid = form.grid;
    facts.skinPath = std::string(form.skinPath.utf8_str());
    facts.mask = mask.State() == PictureState::Read ? &coverage_ : nullptr;
    std::vector<std::string> found = findSkinProblems(facts);
    if (found != problems || problemList->IsEmpty()) {
        problems = std::move(found);
        wxArrayString lines;
        for (const std::string& line : problems)
            lines.Add(fromUtf8(line));
        if (lines.empty())
            lines.Add(wxString(L"Aucun problème."));
        problemList->Set(lines);
    }

    // A hover picture that cannot be used leaves the buttons without one, as an empty
    // hover field does; the three others are needed to show anything.
    const CachedPicture& hover = pictures_[kHoverPicture];
    const bool hoverUsable = hover.State() == PictureState::Read && mask.State() == PictureState::Read &&
                             hover.Image().GetSize() == mask.Image().GetSize();
    Skin skin;
    if (!skin.Assign(mask.Image(), pictures_[kNormalPicture].Image(), pictures_[kActivePicture].Image(),
                     hoverUsable ? hover.Image() : wxImage(), geometryOfGrid(form.grid))) {
        canvas->ShowNothing(wxString(L"Il faut les images masque, normale et active, de même taille, "
                                     L"pour afficher la skin."));
        shownSize_ = wxSize();
        return;
    }
    // Cutting the shape and making the background a bitmap are the costly steps: they are
    // done again only for new pictures, not for new numbers.
    const bool newBase = maskChanged || normalChanged || shape_.IsEmpty() || !background_.IsOk();
    if (maskChanged || shape_.IsEmpty())
        shape_ = CutSkinShape(skin);
    const SkinPieces pieces = CutSkinPieces(skin, background_);
    background_ = pieces.background;
    canvas->ShowSkin(shape_, pieces, skin.GetSize(), newBase);
    if (skin.GetSize() != shownSize_) {
        shownSize_ = skin.GetSize();
        FitToSkin();
    }
}

// 1:1 when the screen holds it, else as large as the screen's work area with scroll bars.
void SkinPreviewFrame::FitToSkin()
{
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const wxSize decorations = GetSize() - GetClientSize();
    const int listHeight = problemList->GetSize().y + 4;
    // Wide enough for a problem line even beside a small skin.
    wxSize wanted(std::max(shownSize_.x, kMinListWidth), shownSize_.y + listHeight);
    const wxSize room(area.width - decorations.x, area.height - decorations.y);
    if (wanted.x > room.x || wanted.y > room.y) {
        const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
        wanted.x = std::min(wanted.x + bar, room.x);
        wanted.y = std::min(wanted.y + bar, room.y);
    }
    SetClientSize(wanted);
    Layout();
}

void SkinPreviewFrame::OnRecheckFiles(wxTimerEvent&)
{
    // Only a changed file costs a redraw; otherwise this is four file dates.
    bool changed = false;
    for (int p = 0; p < 4; ++p)
        changed = pictures_[p].WouldChange(form_.picturePaths[p]) || changed;
    if (changed)
        ShowForm(form_);
}

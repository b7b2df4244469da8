// The preview window: the canvas with its switches, the status line and the problem list, following the form.
#include "creator/skin_preview.h"

#include "common/core/rect_math.h"
#include "common/skin.h"
#include "creator/core/layout_edit.h"
#include "creator/problem_list.h"
#include "creator/sample_report.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

constexpr int kFileCheckMs = 1000;
constexpr int kMinListWidth = 640;

wxString fromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// The rectangles' names in the list beside the canvas, short enough to leave the canvas its
// room; the status line gives the form's whole name of the selected one.
const char* const kShortNames[kLayoutRectCount] = {"Fermeture", "Réduction", "Réglages",
                                                   "Actualiser", "A propos", "Affichage"};

wxString rectLine(const SkinGeometry& geometry, int index)
{
    const SkinRect r = layoutRect(geometry, index);
    return wxString::Format(wxS("%d "), index + 1) + wxString::FromUTF8(kShortNames[index]) +
           wxString::Format(L" : %d, %d, %d × %d", r.x, r.y, r.width, r.height);
}

bool usableRow(const GridTexts& grid, int row)
{
    for (int c = 0; c < 4; ++c)
        if (!wholeNumber(grid[size_t(4 * row + c)]))
            return false;
    return true;
}

}  // namespace

SkinPreviewFrame::SkinPreviewFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxString(L"Aperçu de la skin"), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, wxS("preview")),
      fileCheck_(this)
{
    // Its list and canvas send command events of their own; the form is not their parent in that sense.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    // Created in the order Tab takes them: the canvas (through its six rectangles first),
    // then the preview's controls.
    canvas = new SkinCanvas(this);
    detectButton = new wxButton(this, wxID_ANY, wxString(L"Détecter les boutons"));
    layoutMode = new wxRadioButton(this, wxID_ANY, wxString(L"Mise en page"), wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
    tryMode = new wxRadioButton(this, wxID_ANY, wxString(L"Essai"));
    bareSwitch = new wxCheckBox(this, wxID_ANY, wxString(L"Sans repères"));
    rectList = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE,
                             wxDefaultValidator, wxS("rectangles"));
    {
        // As wide as a line with long numbers, so none is cut.
        wxArrayString lines;
        for (int i = 0; i < kLayoutRectCount; ++i)
            lines.Add(rectLine(SkinGeometry(), i));
        rectList->Set(lines);
        int widest = 0;
        for (int i = 0; i < kLayoutRectCount; ++i)
            widest = std::max(widest, rectList->GetTextExtent(wxString::Format(wxS("%d "), i + 1) +
                                                              wxString::FromUTF8(kShortNames[i]) +
                                                              wxString(L" : -0000, -0000, 0000 × 0000")).x);
        rectList->SetMinSize(wxSize(widest + 16, -1));
    }
    problemList = new ProblemList(this, 5 * GetCharHeight() + 8);
    statusLine = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxST_NO_AUTORESIZE);

    auto* controls = new wxBoxSizer(wxHORIZONTAL);
    controls->Add(layoutMode, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    controls->Add(tryMode, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    controls->Add(bareSwitch, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 16);
    controls->AddStretchSpacer(1);
    controls->Add(detectButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(controls, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
    auto* middle = new wxBoxSizer(wxHORIZONTAL);
    middle->Add(canvas, 1, wxEXPAND);
    middle->Add(rectList, 0, wxEXPAND | wxLEFT, 4);
    sizer->Add(middle, 1, wxEXPAND);
    sizer->Add(statusLine, 0, wxEXPAND | wxLEFT | wxTOP, 4);
    sizer->Add(problemList, 0, wxEXPAND | wxTOP, 4);
    SetSizer(sizer);
    SetClientSize(wxSize(480, 300));

    canvas->onStatus = [this](const wxString& status) { statusLine->SetLabel(status); };
    canvas->onEdit = [this](int index, const SkinRect& rect, bool finished, int merge) {
        form_.grid = gridWithRect(form_.grid, index, rect);
        if (onGridEdited)
            onGridEdited(form_.grid, finished, merge);
        else
            ShowForm(form_);
    };
    canvas->onEditMany = [this](const std::vector<std::pair<int, SkinRect>>& changes) {
        for (const auto& [index, rect] : changes)
            form_.grid = gridWithRect(form_.grid, index, rect);
        if (onGridEdited)
            onGridEdited(form_.grid, true, 0);
        else
            ShowForm(form_);
    };
    canvas->onSelect = [this](int index) { rectList->SetSelection(index >= 0 ? index : wxNOT_FOUND); };
    rectList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
        const int index = event.GetSelection();
        if (index >= 0 && index < kLayoutRectCount) {
            if (canvas->Mode() != PreviewMode::Layout)
                SetMode(PreviewMode::Layout);
            canvas->Select(index);
            canvas->ShowRect(index);
        }
    });
    layoutMode->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SetMode(PreviewMode::Layout); });
    tryMode->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SetMode(PreviewMode::Try); });
    bareSwitch->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) { SetBare(event.IsChecked()); });
    detectButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DetectButtons(); });
    Bind(wxEVT_CHAR_HOOK, &SkinPreviewFrame::OnCharHook, this);
    Bind(wxEVT_TIMER, &SkinPreviewFrame::OnRecheckFiles, this);
    fileCheck_.Start(kFileCheckMs);
}

SkinPreviewFrame::~SkinPreviewFrame() = default;

void SkinPreviewFrame::SetReportTemplate(const std::string& path)
{
    sample_ = std::make_unique<SampleReport>(this, path);
    if (!sample_->HasTemplate())
        sample_.reset();
    sampleAt_ = wxDefaultPosition;
    canvas->SetReportPicture(wxBitmap());
    if (canvas->HasSkin())
        ShowForm(form_, false);
}

void SkinPreviewFrame::SetMode(PreviewMode mode)
{
    canvas->SetMode(mode);
    (mode == PreviewMode::Layout ? layoutMode : tryMode)->SetValue(true);
}

void SkinPreviewFrame::SetBare(bool bare)
{
    canvas->SetBare(bare);
    bareSwitch->SetValue(bare);
}

void SkinPreviewFrame::ShowForm(const PreviewForm& form, bool checkProblems)
{
    if (form.grid != detectedGrid_)
        detectionNotes_.clear();
    form_ = form;
    bool changed[4];
    for (int p = 0; p < 4; ++p) {
        changed[p] = pictures_[p].Refresh(form.picturePaths[p]);
        // Without its alpha once per new picture, so that a drag's frames share the pixels
        // instead of copying all four pictures each time.
        if (changed[p] || plain_[p].IsOk() != pictures_[p].Image().IsOk())
            plain_[p] = RgbOnly(pictures_[p].Image());
    }
    const bool maskChanged = changed[kMaskPicture], normalChanged = changed[kNormalPicture];
    // Regions found in other art are no longer there to be given.
    if (maskChanged || normalChanged || changed[kActivePicture] || changed[kHoverPicture]) {
        detected_ = ButtonDetection();
        canvas->SetCandidates({});
    }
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
    for (int p = 0; p < 4; ++p) {
        facts.pictures[size_t(p)] = pictures_[p].Facts();
        const bool sameSize = mask.State() == PictureState::Read && pictures_[p].State() == PictureState::Read &&
                              pictures_[p].Image().GetSize() == mask.Image().GetSize();
        facts.planes[size_t(p)] = sameSize ? pictures_[p].Image().GetData() : nullptr;
    }
    facts.grid = form.grid;
    facts.skinPath = std::string(form.skinPath.utf8_str());
    facts.mask = mask.State() == PictureState::Read ? &coverage_ : nullptr;
    if (checkProblems || maskChanged) {
        problems = findSkinProblems(facts);
        std::vector<std::string> notes = detectionNotes_;
        const std::vector<SkinRect> waiting = Candidates();
        for (const SkinRect& region : waiting)
            notes.push_back("Détecter les boutons : une zone de " + std::to_string(region.width) + " × " +
                            std::to_string(region.height) + " en " + std::to_string(region.x) + ", " +
                            std::to_string(region.y) + " ne va à aucun bouton.");
        if (detected_.moreCandidates > 0)
            notes.push_back("… et " + std::to_string(detected_.moreCandidates) + " autres régions.");
        problems.insert(problems.begin(), notes.begin(), notes.end());
        ListProblems();
    }

    // A hover picture that cannot be used leaves the buttons without one, as an empty
    // hover field does; the three others are needed to show anything.
    const bool hoverUsable = facts.planes[kHoverPicture] != nullptr;
    const SkinGeometry geometry = geometryOfGrid(form.grid);
    ListRects(geometry);
    Skin skin;
    if (!skin.Assign(plain_[kMaskPicture], plain_[kNormalPicture], plain_[kActivePicture],
                     hoverUsable ? plain_[kHoverPicture] : wxImage(), geometry)) {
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
    if (sample_ && (newBase || pieces.reportRect.GetPosition() != sampleAt_)) {
        sampleAt_ = pieces.reportRect.GetPosition();
        canvas->SetReportPicture(sample_->Draw(pieces.reportBackground));
    }
    canvas->ShowSkin(shape_, pieces, skin.GetSize(), geometry, newBase);
    if (skin.GetSize() != shownSize_) {
        shownSize_ = skin.GetSize();
        FitToSkin();
    }
}

std::vector<SkinRect> SkinPreviewFrame::Candidates() const
{
    const SkinGeometry geometry = geometryOfGrid(form_.grid);
    std::vector<SkinRect> waiting;
    for (const DifferenceRegion& region : detected_.candidates) {
        bool taken = false;
        for (int b = 0; b < kSkinButtonCount; ++b)
            taken = taken || (usableRow(form_.grid, b) &&
                              overlaps(toRect64(geometry.buttons[size_t(b)]), toRect64(region.bounds)));
        if (!taken)
            waiting.push_back(region.bounds);
    }
    return waiting;
}

void SkinPreviewFrame::ListProblems()
{
    wxArrayString lines;
    for (const std::string& line : problems)
        lines.Add(fromUtf8(line));
    if (lines.empty())
        lines.Add(wxString(L"Aucun problème."));
    if (problemList->IsEmpty() || lines != problemList->GetStrings())
        problemList->Set(lines);
}

void SkinPreviewFrame::ListRects(const SkinGeometry& geometry)
{
    for (int i = 0; i < kLayoutRectCount; ++i) {
        const wxString line = rectLine(geometry, i);
        if (rectList->GetString(unsigned(i)) != line)
            rectList->SetString(unsigned(i), line);
    }
}

void SkinPreviewFrame::DetectButtons()
{
    const CachedPicture& mask = pictures_[kMaskPicture];
    const CachedPicture& normal = pictures_[kNormalPicture];
    const auto fits = [&](const CachedPicture& p) {
        return mask.State() == PictureState::Read && p.State() == PictureState::Read &&
               p.Image().GetSize() == mask.Image().GetSize();
    };
    // A button shows where the hover or the pressed picture differs from the normal one;
    // either may be missing.
    std::vector<const unsigned char*> states;
    for (int p : {kHoverPicture, kActivePicture})
        if (fits(pictures_[p]))
            states.push_back(pictures_[p].Image().GetData());
    detectionNotes_.clear();
    detected_ = ButtonDetection();
    if (!fits(normal) || states.empty()) {
        detectionNotes_.push_back("Détecter les boutons : il faut les images masque, normale et hover (ou active) "
                                  "de même taille.");
        detectedGrid_ = form_.grid;
        ShowForm(form_);
        return;
    }
    const SkinGeometry geometry = geometryOfGrid(form_.grid);
    std::array<bool, kSkinButtonCount> usable{};
    for (int b = 0; b < kSkinButtonCount; ++b)
        usable[size_t(b)] = usableRow(form_.grid, b);
    const wxSize size = mask.Image().GetSize();
    detected_ = detectButtons(differingPixels(normal.Image().GetData(), states, size.x, size.y), size.x, size.y,
                              geometry.buttons, usable);
    GridTexts grid = form_.grid;
    for (int b = 0; b < kSkinButtonCount; ++b)
        if (detected_.found[size_t(b)])
            grid = gridWithRect(grid, b, *detected_.found[size_t(b)]);
    std::vector<SkinRect> candidates;
    for (const DifferenceRegion& region : detected_.candidates)
        candidates.push_back(region.bounds);
    canvas->SetCandidates(candidates);
    detectedGrid_ = grid;
    form_.grid = grid;
    if (onGridEdited)
        onGridEdited(grid, true, 0);
    else
        ShowForm(form_);
}

void SkinPreviewFrame::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers() & ~wxMOD_SHIFT;
    if (modifiers != wxMOD_CONTROL) {
        event.Skip();
        return;
    }
    // The zoom keys with or without the Shift a keyboard layout needs for them.
    const wxPoint pointer = canvas->ScreenToClient(wxGetMousePosition());
    switch (key) {
    case '+': case '=': case WXK_NUMPAD_ADD:
        canvas->SetZoom(canvas->Zoom() + 1, pointer);
        return;
    case '-': case WXK_NUMPAD_SUBTRACT:
        canvas->SetZoom(canvas->Zoom() - 1, pointer);
        return;
    case '0': case WXK_NUMPAD0:
        canvas->SetZoom(1, pointer);
        return;
    case 'Z':
        if (onUndo)
            onUndo(event.ShiftDown());
        return;
    case 'Y':
        if (onUndo)
            onUndo(true);
        return;
    default: event.Skip();
    }
}

// 1:1 when the screen holds it, else as large as the screen's work area with scroll bars.
void SkinPreviewFrame::FitToSkin()
{
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const wxSize decorations = GetSize() - GetClientSize();
    // The list beside the canvas, the controls, status line and problems around it.
    const wxSize around = GetClientSize() - canvas->GetSize();
    // Wide enough for a problem line even beside a small skin.
    const wxSize whole = canvas->WholeSize();
    wxSize wanted(std::max(whole.x + around.x, kMinListWidth), whole.y + around.y);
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

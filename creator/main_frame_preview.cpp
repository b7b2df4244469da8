// "Aperçu": one preview window that follows the form, edits its 22 numbers and undoes their changes.
#include "creator/main_frame.h"

#include "common/wx_text.h"
#include "creator/core/preview_placement.h"
#include "creator/skin_preview.h"

#include <wx/display.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <vector>

namespace {

// The grid's field of file-order index `i`: the buttons' four numbers row by row, then the
// report's corner; the grid stores its fields column by column.
// The smallest preview still worth having beside the form, frame included.
constexpr int kMinPreviewWidth = 400;
constexpr int kMinPreviewHeight = 300;

int gridField(int i)
{
    return (i % 4) * kGridRows + i / 4;
}

}  // namespace

SkinPreviewFrame* MainFrame::GetPreview() const
{
    return static_cast<SkinPreviewFrame*>(preview.get());
}

GridTexts MainFrame::CollectGrid() const
{
    GridTexts grid;
    for (int i = 0; i < kGridFieldCount; ++i)
        grid[size_t(i)] = FromWx(geometryTexts[gridField(i)]->GetValue());
    return grid;
}

PreviewForm MainFrame::CollectPreviewForm() const
{
    PreviewForm form;
    const wxTextCtrl* paths[4] = {maskPathText, normalPathText, activePathText, hoverPathText};
    for (int p = 0; p < 4; ++p)
        form.picturePaths[p] = paths[p]->GetValue();
    form.grid = CollectGrid();
    form.skinPath = skinPathText->GetValue();
    return form;
}

void MainFrame::UpdatePreview()
{
    // The pause ends here, and with it the field edit it would have closed.
    CommitTyped();
    previewPause.Stop();
    if (SkinPreviewFrame* window = GetPreview())
        window->ShowForm(CollectPreviewForm());
}

void MainFrame::SetGrid(const GridTexts& grid)
{
    for (int i = 0; i < kGridFieldCount; ++i) {
        wxTextCtrl* field = geometryTexts[gridField(i)];
        const wxString value = ToWx(grid[size_t(i)]);
        // ChangeValue sends no text event, so the typing pause is not armed again.
        if (field->GetValue() != value)
            field->ChangeValue(value);
    }
}

void MainFrame::CommitTyped()
{
    if (!typedPending)
        return;
    typedPending = false;
    history.Record(CollectGrid());
}

void MainFrame::OnGridEdited(const GridTexts& grid, bool finished, int merge)
{
    // A field edit still open is a step of its own, before the preview's.
    CommitTyped();
    SetGrid(grid);
    if (finished)
        history.Record(grid, merge);
    if (SkinPreviewFrame* window = GetPreview()) {
        PreviewForm form = CollectPreviewForm();
        form.grid = grid;
        window->ShowForm(form, finished);
    }
}

void MainFrame::Undo()
{
    CommitTyped();
    if (const auto state = history.Undo()) {
        SetGrid(*state);
        UpdatePreview();
    }
}

void MainFrame::Redo()
{
    CommitTyped();
    if (const auto state = history.Redo()) {
        SetGrid(*state);
        UpdatePreview();
    }
}

void MainFrame::OnCharHook(wxKeyEvent& event)
{
    const int modifiers = event.GetModifiers();
    const int key = event.GetKeyCode();
    if (modifiers == wxMOD_CONTROL && key == 'Z')
        Undo();
    else if ((modifiers == (wxMOD_CONTROL | wxMOD_SHIFT) && key == 'Z') || (modifiers == wxMOD_CONTROL && key == 'Y'))
        Redo();
    else
        event.Skip();
}

// Beside the form, never over its fields: on the roomiest side that holds a usable preview,
// shrunk to that room (its canvas scrolls) rather than over the form; only when no side has
// that room does it cover part of the form, and never "Générer la Skin".
void MainFrame::PlacePreview(wxFrame* window)
{
    if (previewPlace.known) {
        window->SetSize(previewPlace.rect);
        return;
    }
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const auto wide = [](const wxRect& r) { return Rect64{r.x, r.y, r.width, r.height}; };
    PreviewPlacement placement;
    placement.area = wide(area);
    placement.form = wide(GetScreenRect());
    if (const wxWindow* generate = FindWindow(wxID_OK))
        placement.keepClear = wide(generate->GetScreenRect());
    // Every control of the form: its fields and their labels, its buttons; not the boxes
    // around the groups, whose insides are mostly empty.
    std::vector<wxWindow*> pending(GetChildren().begin(), GetChildren().end());
    while (!pending.empty()) {
        wxWindow* next = pending.back();
        pending.pop_back();
        if (next->IsTopLevel())  // the preview itself, and any dialog, are not the form
            continue;
        if (next->GetChildren().empty() && !dynamic_cast<wxStaticBox*>(next))
            placement.controls.push_back(wide(next->GetScreenRect()));
        pending.insert(pending.end(), next->GetChildren().begin(), next->GetChildren().end());
    }
    placement.wantedWidth = window->GetSize().x;
    placement.wantedHeight = window->GetSize().y;
    placement.minWidth = kMinPreviewWidth;
    placement.minHeight = kMinPreviewHeight;
    placement.gap = 8;
    const Rect64 place = placePreview(placement);
    window->SetSize(int(place.x), int(place.y), int(place.width), int(place.height));
}

void MainFrame::OnPreview(wxCommandEvent&)
{
    if (preview) {
        preview->Raise();
        return;
    }
    auto* window = new SkinPreviewFrame(this);
    preview = window;
    window->SetReportTemplate(reportTemplate);
    window->onGridEdited = [this](const GridTexts& grid, bool finished, int merge) {
        OnGridEdited(grid, finished, merge);
    };
    window->onUndo = [this](bool redo) { redo ? Redo() : Undo(); };
    // Its place, size, zoom and modes are kept for the next opening in this session.
    window->Bind(wxEVT_CLOSE_WINDOW, [this, window](wxCloseEvent& event) {
        previewPlace = {true, window->GetRect(), window->canvas->Zoom(), window->canvas->Mode() == PreviewMode::Try,
                        window->canvas->Bare()};
        event.Skip();
    });
    if (previewPlace.known) {
        window->SetMode(previewPlace.tryMode ? PreviewMode::Try : PreviewMode::Layout);
        window->SetBare(previewPlace.bare);
    }
    UpdatePreview();
    if (previewPlace.known)
        window->canvas->SetZoom(previewPlace.zoom);
    PlacePreview(window);
    window->Show();
}

void MainFrame::OnFieldChanged(wxCommandEvent& event)
{
    event.Skip();
    for (wxTextCtrl* field : geometryTexts)
        if (event.GetEventObject() == field)
            typedPending = true;
    // The pause also closes a field edit as one undo step, preview or not.
    previewPause.StartOnce(kTypingPauseMs);
}

void MainFrame::OnPreviewPause(wxTimerEvent&)
{
    CommitTyped();
    UpdatePreview();
}

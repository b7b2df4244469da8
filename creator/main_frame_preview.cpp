// "Aperçu": one preview window that follows the form, edits its 22 numbers and undoes their changes.
#include "creator/main_frame.h"

#include "common/wx_text.h"
#include "creator/skin_preview.h"

#include <wx/display.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// The grid's field of file-order index `i`: the buttons' four numbers row by row, then the
// report's corner; the grid stores its fields column by column.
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

// Beside the form, not over its fields: to its right when the screen has room there, else
// below it; when neither holds it whole, on the roomier side and pushed back onto the screen,
// never shrunk: the skin stays at 1:1.
void MainFrame::PlacePreview(wxFrame* window)
{
    if (previewPlace.known) {
        window->SetSize(previewPlace.rect);
        return;
    }
    constexpr int gap = 8;
    const wxRect form = GetScreenRect();
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const wxSize size = window->GetSize();
    const int rightRoom = area.GetRight() - form.GetRight() - gap;
    const int belowRoom = area.GetBottom() - form.GetBottom() - gap;
    const bool right = rightRoom >= size.x || (belowRoom < size.y && rightRoom * area.height > belowRoom * area.width);
    wxPoint where = right ? wxPoint(form.GetRight() + 1 + gap, form.y) : wxPoint(form.x, form.GetBottom() + 1 + gap);
    where.x = std::max(area.x, std::min(where.x, area.GetRight() + 1 - size.x));
    where.y = std::max(area.y, std::min(where.y, area.GetBottom() + 1 - size.y));
    window->Move(where);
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

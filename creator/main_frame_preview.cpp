// "Aperçu": one preview window that follows the form once typing pauses.
#include "creator/main_frame.h"

#include "common/wx_text.h"
#include "creator/skin_preview.h"

#include <wx/display.h>
#include <wx/textctrl.h>

#include <algorithm>

SkinPreviewFrame* MainFrame::GetPreview() const
{
    return static_cast<SkinPreviewFrame*>(preview.get());
}

PreviewForm MainFrame::CollectPreviewForm() const
{
    PreviewForm form;
    const wxTextCtrl* paths[4] = {maskPathText, normalPathText, activePathText, hoverPathText};
    for (int p = 0; p < 4; ++p)
        form.picturePaths[p] = paths[p]->GetValue();
    // File order: the buttons' four numbers row by row, then the report's corner; the
    // grid stores its fields column by column.
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < (r < kGridRows - 1 ? kGridColumns : 2); ++c)
            form.grid[size_t(4 * r + c)] = FromWx(geometryTexts[c * kGridRows + r]->GetValue());
    form.skinPath = skinPathText->GetValue();
    return form;
}

void MainFrame::UpdatePreview()
{
    previewPause.Stop();
    if (SkinPreviewFrame* window = GetPreview())
        window->ShowForm(CollectPreviewForm());
}

void MainFrame::OnPreview(wxCommandEvent&)
{
    if (preview) {
        preview->Raise();
        return;
    }
    auto* window = new SkinPreviewFrame(this);
    preview = window;
    UpdatePreview();
    // Beside the form when the screen has room, so both are seen while typing.
    const wxRect form = GetScreenRect();
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    wxPoint where(form.GetRight() + 8, form.y);
    if (where.x + window->GetSize().x > area.GetRight())
        where.x = std::max(area.x, area.GetRight() - window->GetSize().x);
    window->Move(where);
    window->Show();
}

void MainFrame::OnFieldChanged(wxCommandEvent& event)
{
    event.Skip();
    if (preview)
        previewPause.StartOnce(kTypingPauseMs);
}

void MainFrame::OnPreviewPause(wxTimerEvent&)
{
    UpdatePreview();
}

// Where the preview opens beside a centred form: never over its fields, shrunk to the room of a side rather than over the form.
#include "creator/skin_preview.h"
#include "fixtures.h"

#include <wx/button.h>
#include <wx/display.h>

#include <algorithm>
#include <iostream>

using namespace fixtures;

namespace {

// Polls until a window's place stays the same for a while: a window manager may move it
// after it is shown.
wxRect settledRect(const wxWindow* window)
{
    wxRect last = window->GetScreenRect();
    int same = 0;
    yieldUntil([&] {
        const wxRect now = window->GetScreenRect();
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 10;
    }, 5000);
    return last;
}

std::string text(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

void collectControls(wxWindow* window, std::vector<wxWindow*>& out)
{
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel())  // the preview belongs to the form, but is not in it
            continue;
        if (dynamic_cast<wxTextCtrl*>(child) || dynamic_cast<wxButton*>(child))
            out.push_back(child);
        collectControls(child, out);
    }
}

}  // namespace

// Run on whatever screen it is given; its own runs give it 1600 x 1000 under mutter and with
// no window manager.
TEST(PreviewBesideTheForm, NeverOverTheFieldsNorTheButton)
{
    ScratchFolder folder;
    DefaultSkinSource source;
    Form form(true);
    source.fill(form, folder / "Bleu.hab");
    form->Centre();  // where a window manager centres a new window
    const wxRect formRect = settledRect(form.get());
    form.press(ID_PREVIEW);
    SkinPreviewFrame* preview = form->GetPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(yieldUntil([&] { return preview->IsShownOnScreen(); }));
    const wxRect placed = settledRect(preview);
    const int display = wxDisplay::GetFromWindow(form.get());
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    std::cout << "screen " << text(area) << ", form " << text(formRect) << ", preview " << text(placed) << "\n";

    EXPECT_TRUE(area.Contains(placed)) << text(placed);
    EXPECT_GE(placed.width, 400);
    EXPECT_GE(placed.height, 300);
    std::vector<wxWindow*> controls;
    collectControls(form.get(), controls);
    ASSERT_GE(controls.size(), 24u + 5u + 5u + 3u);
    const wxWindow* generate = form->FindWindow(wxID_OK);
    ASSERT_NE(generate, nullptr);
    EXPECT_FALSE(placed.Intersects(generate->GetScreenRect())) << "\"Générer la Skin\" covered";
    const int widest = std::max(area.GetRight() - formRect.GetRight(), formRect.x - area.x);
    const int tallest = std::max(area.GetBottom() - formRect.GetBottom(), formRect.y - area.y);
    if (widest >= 400 + 8 || tallest >= 300 + 8) {
        EXPECT_FALSE(placed.Intersects(formRect)) << "a side had room, yet the form is covered";
    }
    // Where some must be covered, the form's empty parts go first: on this form a corner
    // free of fields is always found.
    for (const wxWindow* control : controls)
        EXPECT_FALSE(placed.Intersects(control->GetScreenRect()))
            << u8(control->GetLabel()) << " at " << text(control->GetScreenRect());
    // Shrunk to its room, the canvas scrolls to the rest of the picture.
    const wxSize whole = preview->canvas->WholeSize();
    const wxSize client = preview->canvas->GetClientSize();
    if (client.x < whole.x) {
        EXPECT_TRUE(preview->canvas->HasScrollbar(wxHORIZONTAL));
    }
    if (client.y < whole.y) {
        EXPECT_TRUE(preview->canvas->HasScrollbar(wxVERTICAL));
    }
}

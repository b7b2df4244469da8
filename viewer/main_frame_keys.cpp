// The main window without a mouse: names and tooltips of the skin buttons, the keys of its
// commands, moving it from the keyboard, and which button the keyboard is on.
#include "viewer/main_frame.h"

#include "viewer/accessibility.h"
#include "viewer/settings.h"

#include <wx/accel.h>
#include <wx/bmpbuttn.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>

#include <iterator>
#include <vector>

namespace {

// By button index: close, minimise, settings, refresh, About.
const char* const ButtonNames[5] = {"Fermer", "Réduire", "Réglages", "Actualiser", "A propos de Cirrane"};

struct MoveKey {
    int keyCode;
    int dx;
    int dy;
};
const MoveKey MoveKeys[] = {{WXK_LEFT, -1, 0}, {WXK_RIGHT, 1, 0}, {WXK_UP, 0, -1}, {WXK_DOWN, 0, 1}};
// With Shift the window goes this many pixels at a time.
constexpr int kLongStep = 10;

// The picture of a keyboard-focused button when the skin has no hover picture: the normal
// one inside a one-pixel frame, black on a light edge and white on a dark one.
wxBitmap outlined(const wxBitmap& normal)
{
    if (!normal.IsOk() || normal.GetWidth() < 1 || normal.GetHeight() < 1)
        return wxBitmap();
    wxImage image = normal.ConvertToImage();
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    std::vector<wxPoint> edge;
    for (int x = 0; x < w; ++x) {
        edge.emplace_back(x, 0);
        edge.emplace_back(x, h - 1);
    }
    for (int y = 1; y + 1 < h; ++y) {
        edge.emplace_back(0, y);
        edge.emplace_back(w - 1, y);
    }
    long light = 0;
    for (const wxPoint& p : edge)
        light += image.GetRed(p.x, p.y) * 30 + image.GetGreen(p.x, p.y) * 59 + image.GetBlue(p.x, p.y) * 11;
    const unsigned char ink = light / static_cast<long>(edge.size()) >= 128 * 100 ? 0 : 255;
    for (const wxPoint& p : edge) {
        image.SetRGB(p.x, p.y, ink, ink, ink);
        if (image.HasAlpha())
            image.SetAlpha(p.x, p.y, wxIMAGE_ALPHA_OPAQUE);
    }
    return wxBitmap(image);
}

}  // namespace

void MainFrame::SetUpKeyboard()
{
    // The window's title stays as it is; screen readers announce the program by its name.
    SetAccessibleName(this, "Cirrane");

    for (int i = 0; i < 5; ++i) {
        wxBitmapButton* button = buttons[i];
        const wxString name = wxString::FromUTF8(ButtonNames[i]);
        button->SetToolTip(name);
        SetAccessibleName(button, name);
        // A click leaves the focus where it was, so the mouse sees the buttons exactly as before.
        SetFocusOnClick(button, false);
        const wxBitmap hover = button->GetBitmapCurrent();
        const wxBitmap focused = hover.IsOk() ? hover : outlined(button->GetBitmapLabel());
        if (focused.IsOk())
            button->SetBitmapFocus(focused);
    }

    // An accelerator that no menu handles reaches the frame as a click of the button with its
    // identifier, so the keys run exactly what the buttons run.
    std::vector<wxAcceleratorEntry> keys = {
        {wxACCEL_NORMAL, WXK_F5, ButtonIds[3]},  {wxACCEL_CTRL, 'R', ButtonIds[3]},
        {wxACCEL_CTRL, ',', ButtonIds[2]},       {wxACCEL_NORMAL, WXK_F1, ButtonIds[4]},
        {wxACCEL_CTRL, 'Q', ButtonIds[0]},       {wxACCEL_CTRL, 'M', ButtonIds[1]},
    };
    // One identifier per arrow and step, taken once for the whole program as ButtonIds are.
    static const std::vector<wxWindowID> moveIds = [] {
        std::vector<wxWindowID> ids;
        for (size_t i = 0; i < 2 * std::size(MoveKeys); ++i)
            ids.push_back(wxWindow::NewControlId());
        return ids;
    }();
    size_t next = 0;
    for (const MoveKey& key : MoveKeys) {
        for (const int step : {1, kLongStep}) {
            const wxWindowID id = moveIds[next++];
            keys.emplace_back(step == 1 ? wxACCEL_CTRL : wxACCEL_CTRL | wxACCEL_SHIFT, key.keyCode, id);
            const wxPoint by(key.dx * step, key.dy * step);
            Bind(wxEVT_MENU, [this, by](wxCommandEvent&) { MoveBy(by); }, id);
        }
    }
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(keys.size()), keys.data()));

    // The window opens with the keyboard on the report, not on a button, which would then
    // show its focus picture before the user has touched anything.
    htmlWindow->SetFocus();
}

void MainFrame::MoveBy(const wxPoint& by)
{
    const wxPoint where = GetPosition() + by;
    Move(where);
    // Kept as a drag keeps it.
    Settings.WindPosX = where.x;
    Settings.WindPosY = where.y;
}

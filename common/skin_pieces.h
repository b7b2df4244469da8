// The pieces a skin is shown with, cut from its record: the viewer's window and the creator's preview use the same.
#pragma once

#include "common/core/rect_math.h"
#include "common/skin.h"

#include <wx/bitmap.h>
#include <wx/region.h>

// A button's pictures by state, as Skin::GetButtonImage numbers them.
enum SkinButtonState { kButtonNormal = 0, kButtonPressed = 1, kButtonHover = 2 };

struct SkinButtonPieces {
    Rect64 area;  // the rectangle as the skin gives it, for hit tests
    wxRect rect;  // the part of it the toolkit can be given (ToolkitRect)
    // Unset when the rectangle does not lie inside the pictures; hover is unset when the
    // skin has no hover picture, so the normal picture stays under the pointer.
    wxBitmap pictures[3];

    // What the button shows in `state`, the normal picture standing in for a missing one.
    const wxBitmap& Picture(SkinButtonState state) const;
};

struct SkinPieces {
    wxBitmap background;  // the normal picture, painted at the client origin
    SkinButtonPieces buttons[kSkinButtonCount];
    wxRect reportRect;           // at the skin's report corner, 400 x 280, as ToolkitRect gives it
    wxBitmap reportBackground;   // the normal picture under it; unset when it leaves the pictures
};

// A skin rectangle as the toolkit may take it: wxRect's own edges and containment tests add
// in 32 bits, so it gets only the part that can ever be shown (clampedRect), which for any
// rectangle near a picture is the rectangle itself.
wxRect ToolkitRect(const Rect64& r);

// The window's outline: every mask pixel that is not pure white. An all-white mask leaves
// nothing, and the window is then its full rectangle; an unloaded record has no shape.
wxRegion CutSkinShape(const Skin& skin);

// The background, the buttons' pictures and the report's background. An unloaded record
// gives the placeholders its accessors return. `background`, when set, is the record's
// normal picture already made a bitmap (a preview redrawn for new rectangles keeps it).
SkinPieces CutSkinPieces(const Skin& skin, const wxBitmap& background = wxBitmap());

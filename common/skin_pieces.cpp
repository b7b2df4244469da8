// Cutting a skin record into the bitmaps its window is drawn with.
#include "common/skin_pieces.h"

namespace {
wxBitmap toBitmap(const wxImage& image)
{
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}
}  // namespace

const wxBitmap& SkinButtonPieces::Picture(SkinButtonState state) const
{
    const wxBitmap& wanted = pictures[state];
    return wanted.IsOk() ? wanted : pictures[kButtonNormal];
}

wxRegion CutSkinShape(const Skin& skin)
{
    if (!skin.IsLoaded())
        return wxRegion();
    const wxRegion shape(skin.GetMaskBitmap(), *wxWHITE, 0);
    return shape.IsEmpty() ? wxRegion(0, 0, skin.GetSize().x, skin.GetSize().y) : shape;
}

SkinPieces CutSkinPieces(const Skin& skin, const wxBitmap& background)
{
    SkinPieces pieces;
    pieces.background = background.IsOk() ? background : skin.GetNormalBitmap();
    for (int i = 0; i < kSkinButtonCount; ++i) {
        SkinButtonPieces& button = pieces.buttons[i];
        button.rect = skin.GetButtonRect(i);
        button.pictures[kButtonNormal] = toBitmap(skin.GetButtonImage(i, kButtonNormal));
        button.pictures[kButtonPressed] = toBitmap(skin.GetButtonImage(i, kButtonPressed));
        if (skin.GetHoverFlag() > 0)
            button.pictures[kButtonHover] = toBitmap(skin.GetButtonImage(i, kButtonHover));
    }
    pieces.reportRect = wxRect(skin.GetReportPosition(), wxSize(kReportWidth, kReportHeight));
    if (skin.IsLoaded() && wxRect(skin.GetSize()).Contains(pieces.reportRect))
        pieces.reportBackground = pieces.background.GetSubBitmap(pieces.reportRect);
    return pieces;
}

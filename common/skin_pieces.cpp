// Cutting a skin record into the bitmaps its window is drawn with.
#include "common/skin_pieces.h"

#include "common/core/rect_math.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace {
wxBitmap toBitmap(const wxImage& image)
{
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

// The mask's pixels that are not pure white, the same set the toolkit's region-from-bitmap gives
// with white as the transparent colour and no tolerance. Read straight from the picture's bytes,
// and rows with the same runs joined into one rectangle: the toolkit converts the bitmap back to
// a picture, asks each pixel's colour through three calls and adds one rectangle a run and a row,
// which was the largest single cost of opening the window.
wxRegion opaquePartOf(const wxImage& mask)
{
    wxRegion region;
    const int width = mask.GetWidth();
    const int height = mask.GetHeight();
    const unsigned char* data = mask.GetData();
    if (data == nullptr)
        return region;
    const auto isWhite = [](const unsigned char* pixel) {
        return pixel[0] == 0xFF && pixel[1] == 0xFF && pixel[2] == 0xFF;
    };
    std::vector<std::pair<int, int>> runs;     // [from, to) of this row
    std::vector<std::pair<int, int>> previous; // those of the rows since `top`
    int top = 0;
    const auto addRows = [&](int bottom) {
        for (const auto& [from, to] : previous)
            region.Union(from, top, to - from, bottom - top);
    };
    for (int y = 0; y < height; ++y) {
        runs.clear();
        const unsigned char* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width;) {
            while (x < width && isWhite(row + 3 * x))
                ++x;
            const int from = x;
            while (x < width && !isWhite(row + 3 * x))
                ++x;
            if (x > from)
                runs.emplace_back(from, x);
        }
        if (runs != previous) {
            addRows(y);
            previous.swap(runs);
            top = y;
        }
    }
    addRows(height);
    return region;
}
}  // namespace

wxRect ToolkitRect(const Rect64& r)
{
    const SkinRect safe = clampedRect(r);
    return wxRect(safe.x, safe.y, safe.width, safe.height);
}

const wxBitmap& SkinButtonPieces::Picture(SkinButtonState state) const
{
    const wxBitmap& wanted = pictures[state];
    return wanted.IsOk() ? wanted : pictures[kButtonNormal];
}

wxRegion CutSkinShape(const Skin& skin)
{
    if (!skin.IsLoaded())
        return wxRegion();
    const wxRegion shape = opaquePartOf(skin.GetPicture(kMaskPlane));
    return shape.IsEmpty() ? wxRegion(0, 0, skin.GetSize().x, skin.GetSize().y) : shape;
}

SkinPieces CutSkinPieces(const Skin& skin, const wxBitmap& background)
{
    SkinPieces pieces;
    pieces.background = background.IsOk() ? background : skin.GetNormalBitmap();
    for (int i = 0; i < kSkinButtonCount; ++i) {
        SkinButtonPieces& button = pieces.buttons[i];
        const wxRect rect = skin.GetButtonRect(i);
        button.area = Rect64{rect.x, rect.y, rect.width, rect.height};
        button.rect = ToolkitRect(button.area);
        button.pictures[kButtonNormal] = toBitmap(skin.GetButtonImage(i, kButtonNormal));
        button.pictures[kButtonPressed] = toBitmap(skin.GetButtonImage(i, kButtonPressed));
        if (skin.GetHoverFlag() > 0)
            button.pictures[kButtonHover] = toBitmap(skin.GetButtonImage(i, kButtonHover));
    }
    const wxPoint corner = skin.GetReportPosition();
    const Rect64 report{corner.x, corner.y, kReportWidth, kReportHeight};
    pieces.reportRect = ToolkitRect(report);
    // Only a report area wholly on the picture has its background cut; the copy handed to the
    // toolkit is then the area itself.
    if (skin.IsLoaded() && liesWithin(report, skin.GetSize().x, skin.GetSize().y))
        pieces.reportBackground = pieces.background.GetSubBitmap(pieces.reportRect);
    return pieces;
}

// Choosing the preview's side of the form and its size on the screen.
#include "creator/core/preview_placement.h"

#include <algorithm>
#include <array>

namespace {

int64_t overlapArea(const Rect64& a, const Rect64& b)
{
    const Rect64 both = intersection(a, b);
    return both.hasArea() ? both.width * both.height : 0;
}

}  // namespace

Rect64 placePreview(const PreviewPlacement& p)
{
    const Rect64& a = p.area;
    const Rect64& f = p.form;
    // The four rooms beside the form, in the order ties go: right, below, left, above.
    const std::array<Rect64, 4> rooms = {{
        {f.right() + p.gap, a.y, a.right() - f.right() - p.gap, a.height},
        {a.x, f.bottom() + p.gap, a.width, a.bottom() - f.bottom() - p.gap},
        {a.x, a.y, f.x - p.gap - a.x, a.height},
        {a.x, a.y, a.width, f.y - p.gap - a.y},
    }};
    Rect64 best;
    for (size_t side = 0; side < rooms.size(); ++side) {
        const Rect64& room = rooms[side];
        if (room.width < p.minWidth || room.height < p.minHeight)
            continue;
        const int64_t w = std::min(p.wantedWidth, room.width), h = std::min(p.wantedHeight, room.height);
        // Along the form's edge, lined up with its top or left side where the room allows.
        const int64_t alongY = std::clamp(f.y, room.y, room.bottom() - h);
        const int64_t alongX = std::clamp(f.x, room.x, room.right() - w);
        Rect64 place;
        switch (side) {
        case 0: place = {room.x, alongY, w, h}; break;
        case 1: place = {alongX, room.y, w, h}; break;
        case 2: place = {room.right() - w, alongY, w, h}; break;
        default: place = {alongX, room.bottom() - h, w, h}; break;
        }
        if (place.width * place.height > best.width * best.height)
            best = place;
    }
    if (best.hasArea())
        return best;

    // No side has the room: the minimal size where it covers least of the form, never the
    // button that writes the skin.
    const int64_t w = std::min(p.minWidth, a.width), h = std::min(p.minHeight, a.height);
    const Rect64& k = p.keepClear;
    const int64_t xs[] = {a.x, a.right() - w, f.right() + p.gap, f.x - p.gap - w, k.right() + p.gap, k.x - p.gap - w};
    const int64_t ys[] = {a.y, a.bottom() - h, f.bottom() + p.gap, f.y - p.gap - h, k.bottom() + p.gap, k.y - p.gap - h};
    Rect64 chosen;
    std::array<int64_t, 3> chosenCost{-1, -1, -1};
    for (int64_t x : xs)
        for (int64_t y : ys) {
            const Rect64 place{std::clamp(x, a.x, a.right() - w), std::clamp(y, a.y, a.bottom() - h), w, h};
            std::array<int64_t, 3> cost{overlapArea(place, k), 0, overlapArea(place, f)};
            for (const Rect64& control : p.controls)
                cost[1] += overlapArea(place, control);
            if (chosenCost[0] < 0 || cost < chosenCost) {
                chosen = place;
                chosenCost = cost;
            }
        }
    return chosen;
}

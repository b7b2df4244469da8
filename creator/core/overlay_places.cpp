// Clipping to the picture's margin, marks for what lies beyond, and label places.
#include "creator/core/overlay_places.h"

#include <algorithm>
#include <array>

namespace {

bool intersects(const Rect64& a, const Rect64& b)
{
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Where a mark of `side` goes on one axis: at the near edge when the span lies before or
// after the world, else at the span's start, kept inside.
int64_t markStart(int64_t start, int64_t end, int64_t worldStart, int64_t worldEnd, int64_t side, int& beyond)
{
    if (end <= worldStart) {
        beyond = -1;
        return worldStart;
    }
    if (start >= worldEnd) {
        beyond = 1;
        return worldEnd - side;
    }
    return std::clamp(start, worldStart, std::max(worldStart, worldEnd - side));
}

int beyondOf(int64_t start, int64_t end, int64_t worldStart, int64_t worldEnd)
{
    const bool before = start < worldStart, after = end > worldEnd;
    return before == after ? 0 : before ? -1 : 1;
}

}  // namespace

ShownRect shownRect(const Rect64& view, const Rect64& world, int64_t markSide)
{
    ShownRect shown;
    if (!view.hasArea() || !world.hasArea())
        return shown;
    const Rect64 inside = intersection(view, world);
    if (inside.hasArea()) {
        shown.box = inside;
        shown.beyondX = beyondOf(view.x, view.right(), world.x, world.right());
        shown.beyondY = beyondOf(view.y, view.bottom(), world.y, world.bottom());
        return shown;
    }
    shown.mark = true;
    shown.box.x = markStart(view.x, view.right(), world.x, world.right(), markSide, shown.beyondX);
    shown.box.y = markStart(view.y, view.bottom(), world.y, world.bottom(), markSide, shown.beyondY);
    shown.box.width = shown.box.height = markSide;
    return shown;
}

std::vector<Rect64> placeLabels(const std::vector<Rect64>& owners, int64_t width, int64_t height)
{
    std::vector<Rect64> placed(owners.size());
    std::vector<Rect64> taken;
    const auto isFree = [&](const Rect64& box) {
        return std::none_of(taken.begin(), taken.end(), [&](const Rect64& t) { return intersects(t, box); });
    };
    for (size_t i = 0; i < owners.size(); ++i) {
        const Rect64& o = owners[i];
        if (!o.hasArea())
            continue;
        const Rect64 tries[] = {
            {o.x, o.y - height - 1, width, height},
            {o.x + 2, o.y + 2, width, height},
            {o.x - width - 1, o.y, width, height},
            {o.x, o.bottom() + 1, width, height},
        };
        Rect64 box = tries[0];
        bool found = false;
        for (const Rect64& t : tries)
            if (isFree(t)) {
                box = t;
                found = true;
                break;
            }
        // Each box taken blocks at most two steps of this column, so one is always free.
        for (int64_t step = 1; !found; ++step) {
            box = {o.x, o.y - height - 1 + step * (height + 1), width, height};
            found = isFree(box);
        }
        placed[i] = box;
        taken.push_back(box);
    }
    return placed;
}

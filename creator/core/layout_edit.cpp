// Hit testing, drag and key arithmetic and zoom anchoring of the preview's layout editor.
#include "creator/core/layout_edit.h"

#include "common/core/rect_math.h"

#include "creator/core/skin_problems.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

int32_t clampInt(int64_t value)
{
    return static_cast<int32_t>(std::clamp(value, kIntMin, kIntMax));
}

// Edges in 64 bits: a rectangle typed near the int32 limits never wraps.
struct Edges {
    int64_t left, top, right, bottom;
};

Edges edgesOf(const SkinRect& r)
{
    const Rect64 wide = toRect64(r);
    return {wide.x, wide.y, wide.right(), wide.bottom()};
}

SkinRect rectOf(const Edges& e)
{
    const int32_t x = clampInt(e.left), y = clampInt(e.top);
    return {x, y, clampInt(std::max<int64_t>(e.right - x, 1)), clampInt(std::max<int64_t>(e.bottom - y, 1))};
}

bool movesLeft(LayoutPart p)
{
    return p == LayoutPart::Left || p == LayoutPart::TopLeft || p == LayoutPart::BottomLeft;
}
bool movesRight(LayoutPart p)
{
    return p == LayoutPart::Right || p == LayoutPart::TopRight || p == LayoutPart::BottomRight;
}
bool movesTop(LayoutPart p)
{
    return p == LayoutPart::Top || p == LayoutPart::TopLeft || p == LayoutPart::TopRight;
}
bool movesBottom(LayoutPart p)
{
    return p == LayoutPart::Bottom || p == LayoutPart::BottomLeft || p == LayoutPart::BottomRight;
}

// A point at a fraction of a pixel, from a zoomed view.
bool inside(const SkinRect& r, double sx, double sy)
{
    const Rect64 wide = toRect64(r);
    return wide.hasArea() && sx >= double(wide.x) && sy >= double(wide.y) && sx < double(wide.right()) &&
           sy < double(wide.bottom());
}

}  // namespace

const char* layoutRectName(int index)
{
    static const char* const names[kLayoutRectCount] = {
        "Fermeture de la fenêtre", "Réduction de la fenêtre", "Réglages", "Actualiser", "A propos de...",
        "Fenêtre d'affichage des données"};
    return index >= 0 && index < kLayoutRectCount ? names[index] : "";
}

SkinRect layoutRect(const SkinGeometry& geometry, int index)
{
    if (index == kReportIndex)
        return {geometry.reportX, geometry.reportY, kReportWidth, kReportHeight};
    if (index < 0 || index >= kSkinButtonCount)
        return {};
    return geometry.buttons[size_t(index)];
}

SkinGeometry withLayoutRect(SkinGeometry geometry, int index, const SkinRect& rect)
{
    if (index == kReportIndex) {
        geometry.reportX = rect.x;
        geometry.reportY = rect.y;
    } else if (index >= 0 && index < kSkinButtonCount) {
        geometry.buttons[size_t(index)] = rect;
    }
    return geometry;
}

std::array<std::array<int64_t, 2>, 8> handlePlaces2(const SkinRect& rect)
{
    const Edges e = edgesOf(rect);
    const int64_t l = 2 * e.left, r = 2 * e.right, t = 2 * e.top, b = 2 * e.bottom;
    const int64_t mx = e.left + e.right, my = e.top + e.bottom;
    return {{{l, my}, {r, my}, {mx, t}, {mx, b}, {l, t}, {r, t}, {l, b}, {r, b}}};
}

LayoutHit layoutHitAt(const SkinGeometry& geometry, int selected, double sx, double sy, double handleReach)
{
    if (selected >= 0 && selected < kSkinButtonCount) {
        const auto places = handlePlaces2(layoutRect(geometry, selected));
        // Corners before edges: on a tiny rectangle they share their reach.
        static const int order[8] = {4, 5, 6, 7, 0, 1, 2, 3};
        for (int i : order) {
            const double hx = double(places[size_t(i)][0]) / 2, hy = double(places[size_t(i)][1]) / 2;
            if (std::fabs(sx - hx) <= handleReach && std::fabs(sy - hy) <= handleReach)
                return {selected, static_cast<LayoutPart>(int(LayoutPart::Left) + i)};
        }
    }
    if (selected >= 0 && selected < kLayoutRectCount && inside(layoutRect(geometry, selected), sx, sy))
        return {selected, LayoutPart::Inside};
    const std::vector<int> under = layoutRectsAt(geometry, sx, sy);
    if (under.empty())
        return {};
    return {under.front(), LayoutPart::Inside};
}

std::vector<int> layoutRectsAt(const SkinGeometry& geometry, double sx, double sy)
{
    std::vector<int> under;
    for (int i = kSkinButtonCount - 1; i >= 0; --i)
        if (inside(geometry.buttons[size_t(i)], sx, sy))
            under.push_back(i);
    if (inside(layoutRect(geometry, kReportIndex), sx, sy))
        under.push_back(kReportIndex);
    return under;
}

SkinRect spannedRect(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return rectOf({std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1});
}

namespace {

// One axis of a resize. The edge held moves by d; past the opposite edge the rectangle turns
// over as in drawing programs, keeping the pixel beside that edge, so a 1-pixel side grows
// whichever way it is pulled. Without `turnOver` it stops at 1 pixel instead.
void resizeAxis(int64_t& low, int64_t& high, bool movesLow, bool movesHigh, int64_t d, bool turnOver)
{
    if (movesLow) {
        const int64_t moved = low + d;
        if (moved < high)
            low = moved;
        else if (turnOver)
            low = high - 1, high = std::max(moved, high);
        else
            low = high - 1;
    } else if (movesHigh) {
        const int64_t moved = high + d;
        if (moved > low)
            high = moved;
        else if (turnOver)
            high = low + 1, low = std::min(moved, low);
        else
            high = low + 1;
    }
}

SkinRect resized(const SkinRect& start, LayoutPart part, int64_t dx, int64_t dy, bool turnOver)
{
    Edges e = edgesOf(start);
    if (part == LayoutPart::Inside)
        return {clampInt(e.left + dx), clampInt(e.top + dy), start.width, start.height};
    if (part == LayoutPart::None)
        return start;
    resizeAxis(e.left, e.right, movesLeft(part), movesRight(part), dx, turnOver);
    resizeAxis(e.top, e.bottom, movesTop(part), movesBottom(part), dy, turnOver);
    return rectOf(e);
}

}  // namespace

SkinRect draggedRect(const SkinRect& start, LayoutPart part, int64_t dx, int64_t dy)
{
    return resized(start, part, dx, dy, true);
}

SkinRect nudgedRect(const SkinRect& start, int index, int64_t dx, int64_t dy, bool resize)
{
    if (!resize)
        return draggedRect(start, LayoutPart::Inside, dx, dy);
    if (index == kReportIndex)
        return start;
    // A row not filled in yet starts as a square of the step, whichever arrow comes first.
    if (!toRect64(start).hasArea()) {
        const int32_t side = clampInt(std::max<int64_t>({std::abs(dx), std::abs(dy), 1}));
        return {start.x, start.y, side, side};
    }
    return resized(start, LayoutPart::BottomRight, dx, dy, false);
}

std::array<std::string, kGridFieldCount> gridWithRect(std::array<std::string, kGridFieldCount> grid, int index,
                                                      const SkinRect& rect)
{
    if (index < 0 || index > kReportIndex)
        return grid;
    const size_t first = size_t(4 * index);
    grid[first] = std::to_string(rect.x);
    grid[first + 1] = std::to_string(rect.y);
    if (index != kReportIndex) {
        grid[first + 2] = std::to_string(rect.width);
        grid[first + 3] = std::to_string(rect.height);
    }
    return grid;
}

int nudgeMergeKey(int index, int64_t dx, int64_t dy, bool resize)
{
    if (index < 0 || index > kReportIndex || (dx == 0 && dy == 0) || (dx != 0 && dy != 0))
        return 0;
    return 1 + index * 4 + (resize ? 2 : 0) + (dx != 0 ? 1 : 0);
}

std::array<std::string, kGridFieldCount> gridWithButtonsSwapped(std::array<std::string, kGridFieldCount> grid,
                                                                int a, int b)
{
    if (a < 0 || b < 0 || a >= kSkinButtonCount || b >= kSkinButtonCount)
        return grid;
    for (size_t c = 0; c < 4; ++c)
        std::swap(grid[size_t(4 * a) + c], grid[size_t(4 * b) + c]);
    return grid;
}

int64_t skinPixelAt(int64_t view, int zoom)
{
    const int64_t z = std::max(zoom, 1);
    return view >= 0 ? view / z : -((-view + z - 1) / z);
}

int64_t scrollKeepingPoint(int64_t scroll, int64_t pointer, int from, int to)
{
    from = std::max(from, 1);
    to = std::max(to, 1);
    // The point under the pointer at sub-pixel precision, so zooming in and out again
    // comes back to the same offset.
    const int64_t scaled = (scroll + pointer) * to / from;
    return std::max<int64_t>(scaled - pointer, 0);
}

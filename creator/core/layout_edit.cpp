// Hit testing, drag and key arithmetic and zoom anchoring of the preview's layout editor.
#include "creator/core/layout_edit.h"

#include "common/core/rect_math.h"

#include "creator/core/skin_problems.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

SkinRect draggedRect(const SkinRect& start, LayoutPart part, int64_t dx, int64_t dy)
{
    Edges e = edgesOf(start);
    if (part == LayoutPart::Inside) {
        const SkinRect moved{clampInt(e.left + dx), clampInt(e.top + dy), start.width, start.height};
        return moved;
    }
    if (movesLeft(part))
        e.left = std::min(e.left + dx, e.right - 1);
    if (movesRight(part))
        e.right = std::max(e.right + dx, e.left + 1);
    if (movesTop(part))
        e.top = std::min(e.top + dy, e.bottom - 1);
    if (movesBottom(part))
        e.bottom = std::max(e.bottom + dy, e.top + 1);
    return part == LayoutPart::None ? start : rectOf(e);
}

SkinRect nudgedRect(const SkinRect& start, int index, int64_t dx, int64_t dy, bool resize)
{
    if (!resize)
        return draggedRect(start, LayoutPart::Inside, dx, dy);
    if (index == kReportIndex)
        return start;
    return draggedRect(start, LayoutPart::BottomRight, dx, dy);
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

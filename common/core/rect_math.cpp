// Rectangle arithmetic in 64 bits for the skin's hit tests, drawing and checks.
#include "common/core/rect_math.h"

#include <algorithm>

Rect64 toRect64(const SkinRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

bool containsPoint(const Rect64& r, int64_t px, int64_t py)
{
    return r.hasArea() && px >= r.x && px < r.right() && py >= r.y && py < r.bottom();
}

bool overlaps(const Rect64& a, const Rect64& b)
{
    return intersection(a, b).hasArea();
}

bool liesWithin(const Rect64& inner, int64_t width, int64_t height)
{
    return inner.hasArea() && inner.x >= 0 && inner.y >= 0 && inner.right() <= width &&
           inner.bottom() <= height;
}

Rect64 intersection(const Rect64& a, const Rect64& b)
{
    if (!a.hasArea() || !b.hasArea())
        return {a.x, a.y, 0, 0};
    const int64_t left = std::max(a.x, b.x);
    const int64_t top = std::max(a.y, b.y);
    const int64_t right = std::min(a.right(), b.right());
    const int64_t bottom = std::min(a.bottom(), b.bottom());
    if (right <= left || bottom <= top)
        return {a.x, a.y, 0, 0};
    return {left, top, right - left, bottom - top};
}

int32_t clampedCoordinate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kShownLimit, kShownLimit));
}

SkinRect clampedRect(const Rect64& r)
{
    const Rect64 shown{-kShownLimit, -kShownLimit, 2 * int64_t{kShownLimit}, 2 * int64_t{kShownLimit}};
    const Rect64 part = intersection(r, shown);
    if (!part.hasArea())
        return {clampedCoordinate(r.x), clampedCoordinate(r.y), 0, 0};
    return {static_cast<int32_t>(part.x), static_cast<int32_t>(part.y), static_cast<int32_t>(part.width),
            static_cast<int32_t>(part.height)};
}

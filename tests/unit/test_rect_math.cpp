// Rectangle arithmetic at the ends of the 32-bit range: edges, hit tests, overlaps and clamped copies.
#include "common/core/rect_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

Rect64 rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return toRect64(SkinRect{x, y, w, h});
}
}  // namespace

TEST(RectMath, EdgesOfExtremeRectanglesDoNotWrap)
{
    const Rect64 far = rect(kMax, kMax, kMax, kMax);
    EXPECT_EQ(far.right(), int64_t{kMax} * 2);
    EXPECT_TRUE(containsPoint(far, int64_t{kMax} + 5, kMax));
    // Wrapped to 32 bits, x + width would be negative and the point near the origin inside.
    EXPECT_FALSE(containsPoint(far, 0, 0));
    EXPECT_FALSE(containsPoint(rect(kMin, kMin, kMax, kMax), 0, 0));
    EXPECT_TRUE(containsPoint(rect(kMin, kMin, kMax, kMax), -2, -2));
}

TEST(RectMath, ContainsTable)
{
    struct Case {
        Rect64 r;
        int64_t px, py;
        bool inside;
    } const cases[] = {
        {rect(10, 10, 5, 5), 10, 10, true},
        {rect(10, 10, 5, 5), 14, 14, true},
        {rect(10, 10, 5, 5), 15, 14, false},  // right edge is one past
        {rect(10, 10, 0, 5), 10, 10, false},
        {rect(10, 10, -5, 5), 7, 12, false},
        {rect(kMax, 0, 1, 1), kMax, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsPoint(c.r, c.px, c.py), c.inside) << c.r.x << "," << c.r.width << " @" << c.px;
}

TEST(RectMath, OverlapAndInsideTable)
{
    struct Case {
        Rect64 a, b;
        bool overlap;
    } const cases[] = {
        {rect(0, 0, 10, 10), rect(5, 5, 10, 10), true},
        {rect(0, 0, 10, 10), rect(10, 0, 10, 10), false},  // side by side
        {rect(kMax, 0, kMax, 10), rect(0, 0, 10, 10), false},
        {rect(kMin, kMin, kMax, kMax), rect(-5, -5, 2, 2), true},
        {rect(0, 0, kMax, kMax), rect(kMax - 1, kMax - 1, kMax, kMax), true},
        {rect(0, 0, 0, 10), rect(0, 0, 10, 10), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlaps(c.a, c.b), c.overlap) << c.a.x << "/" << c.b.x;
        EXPECT_EQ(overlaps(c.b, c.a), c.overlap);
    }

    EXPECT_TRUE(liesWithin(rect(8, 0, 2, 1), 10, 1));   // touching the right edge
    EXPECT_FALSE(liesWithin(rect(9, 0, 2, 1), 10, 1));
    EXPECT_FALSE(liesWithin(rect(kMax, 0, kMax, 1), 10, 1));
    EXPECT_FALSE(liesWithin(rect(-1, 0, 2, 1), 10, 1));
    EXPECT_FALSE(liesWithin(rect(0, 0, 0, 1), 10, 1));
}

TEST(RectMath, ClampedCopiesKeepWhatCanBeShown)
{
    struct Case {
        Rect64 in;
        SkinRect out;
    } const cases[] = {
        // Ordinary rectangles, even past a picture's edge, are kept as they are.
        {rect(350, 10, 100, 40), {350, 10, 100, 40}},
        {rect(-20, -20, 30, 30), {-20, -20, 30, 30}},
        // Reaching far out: the part near the origin stays exact.
        {rect(-100000, 5, 200000, 10), {-kShownLimit, 5, 2 * kShownLimit, 10}},
        {rect(kMin, kMin, kMax, kMax), {-kShownLimit, -kShownLimit, kShownLimit - 1, kShownLimit - 1}},
        // Nothing of it can be shown: its corner only, clamped, with no area.
        {rect(kMax, kMax, kMax, kMax), {kShownLimit, kShownLimit, 0, 0}},
        {rect(kMin, 3, 5, 5), {-kShownLimit, 3, 0, 0}},
        {rect(4, 3, -5, kMax), {4, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        const SkinRect got = clampedRect(c.in);
        EXPECT_EQ(got.x, c.out.x) << c.in.x;
        EXPECT_EQ(got.y, c.out.y) << c.in.y;
        EXPECT_EQ(got.width, c.out.width) << c.in.width;
        EXPECT_EQ(got.height, c.out.height) << c.in.height;
    }
}

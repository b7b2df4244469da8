// Fuzzes the rectangle arithmetic with any 32-bit numbers: no overflow (UBSan aborts on one), and
// the hit tests, overlaps and clamped copies agree with each other.
#include "common/core/rect_math.h"

#include <cstdlib>
#include <cstring>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

int32_t take(const uint8_t*& data, size_t& size)
{
    int32_t v = 0;
    const size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

bool within(int64_t v)
{
    return v >= -kShownLimit && v <= kShownLimit;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkinRect raw[2];
    for (SkinRect& r : raw)
        r = {take(data, size), take(data, size), take(data, size), take(data, size)};
    const int64_t px = take(data, size), py = take(data, size);
    const Rect64 a = toRect64(raw[0]), b = toRect64(raw[1]);

    const Rect64 both = intersection(a, b);
    check(overlaps(a, b) == overlaps(b, a));
    check(overlaps(a, b) == both.hasArea());
    check(containsPoint(both, px, py) == (containsPoint(a, px, py) && containsPoint(b, px, py)));
    if (liesWithin(a, b.width, b.height))
        check(a.x >= 0 && a.right() <= b.width);

    // A clamped copy: 32-bit sums of its edges stay in range, and it is the part of the
    // original near the origin.
    const SkinRect c = clampedRect(a);
    check(within(c.x) && within(c.y) && c.width >= 0 && c.height >= 0);
    check(within(int64_t{c.x} + c.width) && within(int64_t{c.y} + c.height));
    const Rect64 c64 = toRect64(c);
    if (c64.hasArea())
        check(intersection(a, c64).width == c64.width && intersection(a, c64).height == c64.height);
    if (within(px) && within(py) && px < kShownLimit && py < kShownLimit)
        check(containsPoint(c64, px, py) == containsPoint(a, px, py));
    return 0;
}

// Difference regions between two planes and their assignment to the skin's buttons.
#include "creator/core/button_detection.h"

#include "common/core/rect_math.h"

#include <algorithm>
#include <cstring>

namespace {

// The region number of each marked pixel (from 1), 0 elsewhere.
std::vector<int32_t> labelDifferences(const std::vector<unsigned char>& differs, int32_t width, int32_t height,
                                      std::vector<DifferenceRegion>& regions)
{
    const size_t w = size_t(width), h = size_t(height);
    std::vector<int32_t> label(w * h, 0);
    std::vector<size_t> stack;
    for (size_t start = 0; start < w * h; ++start) {
        if (!differs[start] || label[start])
            continue;
        const int32_t id = int32_t(regions.size()) + 1;
        int64_t left = int64_t(start % w), right = left, top = int64_t(start / w), bottom = top, count = 0;
        label[start] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t p = stack.back();
            stack.pop_back();
            ++count;
            const int64_t x = int64_t(p % w), y = int64_t(p / w);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            for (int64_t ny = std::max<int64_t>(y - 1, 0); ny <= std::min<int64_t>(y + 1, int64_t(h) - 1); ++ny)
                for (int64_t nx = std::max<int64_t>(x - 1, 0); nx <= std::min<int64_t>(x + 1, int64_t(w) - 1); ++nx) {
                    const size_t q = size_t(ny) * w + size_t(nx);
                    if (differs[q] && !label[q]) {
                        label[q] = id;
                        stack.push_back(q);
                    }
                }
        }
        regions.push_back({{int32_t(left), int32_t(top), int32_t(right - left + 1), int32_t(bottom - top + 1)}, count});
    }
    return label;
}

// Both lie on the picture, so the bounds fit in 32 bits.
SkinRect unite(const SkinRect& a, const SkinRect& b)
{
    const Rect64 wa = toRect64(a), wb = toRect64(b);
    const int64_t l = std::min(wa.x, wb.x), t = std::min(wa.y, wb.y);
    const int64_t r = std::max(wa.right(), wb.right()), bo = std::max(wa.bottom(), wb.bottom());
    return {int32_t(l), int32_t(t), int32_t(r - l), int32_t(bo - t)};
}

bool largerFirst(const DifferenceRegion& a, const DifferenceRegion& b)
{
    if (a.pixels != b.pixels)
        return a.pixels > b.pixels;
    // Equal sizes in reading order, so the outcome does not depend on the sort.
    return a.bounds.y != b.bounds.y ? a.bounds.y < b.bounds.y : a.bounds.x < b.bounds.x;
}

bool validSize(const std::vector<unsigned char>& differs, int32_t width, int32_t height)
{
    return width > 0 && height > 0 && differs.size() == size_t(width) * size_t(height);
}

}  // namespace

std::vector<unsigned char> differingPixels(const unsigned char* normal,
                                           const std::vector<const unsigned char*>& states, int32_t width,
                                           int32_t height)
{
    if (!normal || width <= 0 || height <= 0)
        return {};
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<unsigned char> differs(pixels, 0);
    for (const unsigned char* state : states)
        if (state)
            for (size_t i = 0; i < pixels; ++i)
                differs[i] |= std::memcmp(normal + 3 * i, state + 3 * i, 3) != 0;
    return differs;
}

std::vector<DifferenceRegion> differenceRegions(const std::vector<unsigned char>& differs, int32_t width,
                                                int32_t height)
{
    std::vector<DifferenceRegion> regions;
    if (!validSize(differs, width, height))
        return regions;
    labelDifferences(differs, width, height, regions);
    regions.erase(std::remove_if(regions.begin(), regions.end(),
                                 [](const DifferenceRegion& r) { return r.pixels < kMinRegionPixels; }),
                  regions.end());
    std::stable_sort(regions.begin(), regions.end(), largerFirst);
    return regions;
}

ButtonDetection detectButtons(const std::vector<unsigned char>& differs, int32_t width, int32_t height,
                              const std::array<SkinRect, kSkinButtonCount>& buttons,
                              const std::array<bool, kSkinButtonCount>& usable)
{
    ButtonDetection result;
    if (!validSize(differs, width, height))
        return result;
    std::vector<DifferenceRegion> regions;
    const std::vector<int32_t> label = labelDifferences(differs, width, height, regions);
    std::vector<bool> claimed(regions.size(), false);
    // The last button that met each region: a region is taken once per button however many
    // of its pixels the rectangle holds, which keeps the walk linear.
    std::vector<int> metBy(regions.size(), -1);

    for (size_t b = 0; b < size_t(kSkinButtonCount); ++b) {
        if (!usable[b] || !toRect64(buttons[b]).hasArea())
            continue;
        const Rect64 on = intersection(toRect64(buttons[b]), Rect64{0, 0, width, height});
        for (int64_t y = on.y; y < on.bottom(); ++y)
            for (int64_t x = on.x; x < on.right(); ++x) {
                const int32_t id = label[size_t(y) * size_t(width) + size_t(x)];
                if (!id)
                    continue;
                const size_t i = size_t(id - 1);
                if (metBy[i] == int(b) || regions[i].pixels < kMinRegionPixels)
                    continue;
                metBy[i] = int(b);
                claimed[i] = true;
                result.found[b] = result.found[b] ? unite(*result.found[b], regions[i].bounds) : regions[i].bounds;
            }
    }

    std::vector<DifferenceRegion> free;
    for (size_t i = 0; i < regions.size(); ++i)
        if (!claimed[i] && regions[i].pixels >= kMinRegionPixels)
            free.push_back(regions[i]);
    const size_t listed = std::min(free.size(), kMaxCandidates);
    std::partial_sort(free.begin(), free.begin() + std::ptrdiff_t(listed), free.end(), largerFirst);
    result.candidates.assign(free.begin(), free.begin() + std::ptrdiff_t(listed));
    result.moreCandidates = int64_t(free.size() - listed);
    return result;
}

// Difference regions between two planes and their assignment to the skin's buttons.
#include "creator/core/button_detection.h"

#include "common/core/rect_math.h"

#include <algorithm>
#include <cstring>

namespace {

// Union-find over provisional labels, each pointing towards its region's first label.
int32_t rootOf(std::vector<int32_t>& parent, int32_t label)
{
    while (parent[size_t(label)] != label) {
        parent[size_t(label)] = parent[size_t(parent[size_t(label)])];  // halves the path
        label = parent[size_t(label)];
    }
    return label;
}

// The region number of each marked pixel (from 1, in the order of each region's first pixel
// row by row), 0 elsewhere. Two passes over the rows, so the time stays linear and the memory
// is read in order even for a picture of a million specks.
std::vector<int32_t> labelDifferences(const std::vector<unsigned char>& differs, int32_t width, int32_t height,
                                      std::vector<DifferenceRegion>& regions)
{
    const size_t w = size_t(width), h = size_t(height);
    std::vector<int32_t> label(w * h, 0);
    std::vector<int32_t> parent{0};
    for (size_t y = 0; y < h; ++y) {
        const size_t row = y * w;
        for (size_t x = 0; x < w; ++x) {
            if (!differs[row + x])
                continue;
            // The neighbours already seen: left, and the three above (8-connected). The one
            // straight above touches the three others, so it settles the pixel alone.
            const bool top = y > 0, left = x > 0, right = x + 1 < w;
            int32_t mine = top ? label[row - w + x] : 0;
            if (!mine) {
                mine = left ? label[row + x - 1] : 0;
                if (!mine && top && left)
                    mine = label[row - w + x - 1];
                const int32_t aboveRight = top && right ? label[row - w + x + 1] : 0;
                if (aboveRight && mine) {
                    const int32_t a = rootOf(parent, mine), b = rootOf(parent, aboveRight);
                    parent[size_t(std::max(a, b))] = std::min(a, b);
                } else if (aboveRight) {
                    mine = aboveRight;
                }
            }
            if (!mine) {
                mine = int32_t(parent.size());
                parent.push_back(mine);
            }
            label[row + x] = mine;
        }
    }
    // Second pass: one number for each region, its bounds and its count.
    std::vector<int32_t> region(parent.size(), 0);
    regions.reserve(parent.size() - 1);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            int32_t& l = label[y * w + x];
            if (!l)
                continue;
            const int32_t root = rootOf(parent, l);
            if (!region[size_t(root)]) {
                regions.push_back({{int32_t(x), int32_t(y), 1, 1}, 0});
                region[size_t(root)] = int32_t(regions.size());
            }
            l = region[size_t(root)];
            DifferenceRegion& r = regions[size_t(l - 1)];
            ++r.pixels;
            // Rows come in order, so only the left edge can move back and the bottom down.
            const int32_t right = std::max(r.bounds.x + r.bounds.width, int32_t(x) + 1);
            r.bounds.x = std::min(r.bounds.x, int32_t(x));
            r.bounds.width = right - r.bounds.x;
            r.bounds.height = int32_t(y) - r.bounds.y + 1;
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
    // The last button that met each region (-1: none): a region is taken once per button
    // however many of its pixels the rectangle holds, which keeps the walk linear.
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
                result.found[b] = result.found[b] ? unite(*result.found[b], regions[i].bounds) : regions[i].bounds;
            }
    }

    // The largest free regions kept in order as they come: no copy of a million specks.
    std::vector<DifferenceRegion>& best = result.candidates;
    int64_t offered = 0;
    for (size_t i = 0; i < regions.size(); ++i) {
        if (metBy[i] >= 0 || regions[i].pixels < kMinRegionPixels)
            continue;
        ++offered;
        if (best.size() == kMaxCandidates && !largerFirst(regions[i], best.back()))
            continue;
        best.insert(std::upper_bound(best.begin(), best.end(), regions[i], largerFirst), regions[i]);
        if (best.size() > kMaxCandidates)
            best.pop_back();
    }
    result.moreCandidates = offered - int64_t(best.size());
    return result;
}

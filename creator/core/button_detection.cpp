// Difference regions between two planes and their assignment to the skin's buttons.
#include "creator/core/button_detection.h"

#include "common/core/rect_math.h"

#include <algorithm>
#include <memory>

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

// Each pixel's provisional label (0 where unmarked) and, for each label, its region's number
// (from 1, in the order of each region's first pixel row by row).
struct Labels {
    // Left uninitialised and written once by the pass: clearing 64 MB beforehand at 4096 x 4096
    // cost as much as the labelling.
    std::unique_ptr<int32_t[]> ofPixel;
    std::vector<int32_t> region;
    int32_t RegionAt(size_t pixel) const { return region[size_t(ofPixel[pixel])]; }
};

// One pass over the rows, counting and bounding each provisional label as it goes; the labels
// are then joined into regions without a second walk over the pixels, so the time stays linear
// and the memory is read in order even for a picture of a million specks.
Labels labelDifferences(const std::vector<unsigned char>& differs, int32_t width, int32_t height,
                        std::vector<DifferenceRegion>& regions)
{
    const size_t w = size_t(width), h = size_t(height);
    Labels labels;
    labels.ofPixel.reset(new int32_t[w * h]);
    int32_t* const label = labels.ofPixel.get();
    // A label's parent is never above it, so one pass in order finds every root.
    std::vector<int32_t> parent{0};
    std::vector<DifferenceRegion> seen{{}};
    for (size_t y = 0; y < h; ++y) {
        const size_t row = y * w;
        for (size_t x = 0; x < w; ++x) {
            if (!differs[row + x]) {
                label[row + x] = 0;
                continue;
            }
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
                seen.push_back({{int32_t(x), int32_t(y), 1, 1}, 0});
            }
            label[row + x] = mine;
            DifferenceRegion& r = seen[size_t(mine)];
            ++r.pixels;
            // Rows come in order, so only the left edge can move back and the bottom down.
            const int32_t rightEdge = std::max(r.bounds.x + r.bounds.width, int32_t(x) + 1);
            r.bounds.x = std::min(r.bounds.x, int32_t(x));
            r.bounds.width = rightEdge - r.bounds.x;
            r.bounds.height = int32_t(y) - r.bounds.y + 1;
        }
    }
    // Roots in label order are regions in the order of their first pixel; every other label
    // adds its count and bounds to its root's region.
    labels.region.assign(parent.size(), 0);
    for (size_t l = 1; l < parent.size(); ++l) {
        const int32_t root = parent[size_t(parent[l])];
        parent[l] = root;
        const DifferenceRegion& part = seen[l];
        if (size_t(root) == l) {
            regions.push_back(part);
            labels.region[l] = int32_t(regions.size());
            continue;
        }
        labels.region[l] = labels.region[size_t(root)];
        DifferenceRegion& whole = regions[size_t(labels.region[l] - 1)];
        whole.pixels += part.pixels;
        const int32_t r = std::max(whole.bounds.x + whole.bounds.width, part.bounds.x + part.bounds.width);
        const int32_t b = std::max(whole.bounds.y + whole.bounds.height, part.bounds.y + part.bounds.height);
        whole.bounds.x = std::min(whole.bounds.x, part.bounds.x);
        whole.bounds.y = std::min(whole.bounds.y, part.bounds.y);
        whole.bounds.width = r - whole.bounds.x;
        whole.bounds.height = b - whole.bounds.y;
    }
    return labels;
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
    // Byte by byte rather than a call per pixel, so that the compiler can vectorise the loop.
    for (const unsigned char* state : states)
        if (state)
            for (size_t i = 0; i < pixels; ++i) {
                const unsigned char* a = normal + 3 * i;
                const unsigned char* b = state + 3 * i;
                const int apart = (a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]);
                differs[i] = static_cast<unsigned char>(differs[i] | (apart != 0));
            }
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
    const Labels labels = labelDifferences(differs, width, height, regions);
    // The last button that met each region (-1: none): a region is taken once per button
    // however many of its pixels the rectangle holds, which keeps the walk linear.
    std::vector<int> metBy(regions.size(), -1);

    for (size_t b = 0; b < size_t(kSkinButtonCount); ++b) {
        if (!usable[b] || !toRect64(buttons[b]).hasArea())
            continue;
        const Rect64 on = intersection(toRect64(buttons[b]), Rect64{0, 0, width, height});
        for (int64_t y = on.y; y < on.bottom(); ++y)
            for (int64_t x = on.x; x < on.right(); ++x) {
                const int32_t id = labels.RegionAt(size_t(y) * size_t(width) + size_t(x));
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

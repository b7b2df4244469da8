// Finding the buttons in the art: where the hover (or pressed) picture differs from the normal one.
#pragma once

#include "common/core/skin_format.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Smaller patches of difference are noise (a stray pixel of a saved picture), not a button.
constexpr int64_t kMinRegionPixels = 4;

struct DifferenceRegion {
    SkinRect bounds;
    int64_t pixels = 0;
};

struct ButtonDetection {
    std::array<std::optional<SkinRect>, kSkinButtonCount> found;  // unset: left as it was
    std::vector<DifferenceRegion> leftover;                       // claimed by no button
};

// The 8-connected regions of pixels whose RGB differ between the two planes (width * height
// * 3 bytes each), regions under kMinRegionPixels left out, largest first.
std::vector<DifferenceRegion> differenceRegions(const unsigned char* normal, const unsigned char* other,
                                                int32_t width, int32_t height);

// Each usable button gets the bounding rectangle of the regions its rectangle overlaps (a
// pixel in common); the regions no button overlaps go, largest first, to the buttons without
// a usable rectangle, in button order; the rest are left over.
ButtonDetection detectButtons(const unsigned char* normal, const unsigned char* other, int32_t width,
                              int32_t height, const std::array<SkinRect, kSkinButtonCount>& buttons,
                              const std::array<bool, kSkinButtonCount>& usable);

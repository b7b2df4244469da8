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

// More regions than this are counted, not listed: dithered art can hold a hundred thousand.
constexpr size_t kMaxCandidates = 20;

struct ButtonDetection {
    std::array<std::optional<SkinRect>, kSkinButtonCount> found;  // unset: left as it was
    // The regions no button overlaps, largest first, at most kMaxCandidates: the user gives
    // them to buttons; detection does not guess which art is whose.
    std::vector<DifferenceRegion> candidates;
    int64_t moreCandidates = 0;  // further regions no button overlaps, not listed
};

// Where the art of a state differs from the normal picture: one byte a pixel, row by row,
// non-zero where any of the state planes given (width * height * 3 bytes each; a null one
// is skipped) differs from the normal plane in RGB.
std::vector<unsigned char> differingPixels(const unsigned char* normal,
                                           const std::vector<const unsigned char*>& states, int32_t width,
                                           int32_t height);

// The 8-connected regions of the pixels marked in `differs` (width * height bytes), regions
// under kMinRegionPixels left out, largest first.
std::vector<DifferenceRegion> differenceRegions(const std::vector<unsigned char>& differs, int32_t width,
                                                int32_t height);

// Each usable button gets the bounding rectangle of the regions its rectangle overlaps (a
// pixel in common); the regions no button overlaps become candidates. Time linear in the
// pixels.
ButtonDetection detectButtons(const std::vector<unsigned char>& differs, int32_t width, int32_t height,
                              const std::array<SkinRect, kSkinButtonCount>& buttons,
                              const std::array<bool, kSkinButtonCount>& usable);

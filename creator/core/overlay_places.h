// Where the preview's overlay goes on the screen: rectangles clipped to the picture and its margin, marks for those beyond it, and labels that never cover each other.
#pragma once

#include "common/core/rect_math.h"

#include <cstdint>
#include <vector>

// How a rectangle shows in a view whose picture is surrounded by a margin (together the
// "world"), all in screen pixels.
struct ShownRect {
    Rect64 box;              // what is outlined and can be grabbed; no area when nothing is shown
    bool mark = false;       // the rectangle lies wholly beyond the world: `box` is a mark at its edge
    int beyondX = 0;         // -1 or 1 when it reaches past the world's left or right edge
    int beyondY = 0;         // the same above and below
};

// The part of `view` inside `world`; when none of it is there, a square mark of `markSide`
// just inside the world's edge, on the line towards the rectangle.
ShownRect shownRect(const Rect64& view, const Rect64& world, int64_t markSide);

// Boxes of `size` for labels, one per owner, placed in the owners' order: above the owner's
// left corner when that is free, else inside it, left of it, below it; failing all, the
// first free place down from above. No box covers another.
std::vector<Rect64> placeLabels(const std::vector<Rect64>& owners, int64_t width, int64_t height);

// Rectangle arithmetic for skin numbers, done in 64 bits so any 32-bit value a skin or the form holds is safe.
#pragma once

#include "common/core/skin_format.h"

#include <cstdint>

// A skin keeps its rectangles exactly as entered; every sum, edge or comparison on them is
// made here, where x + width cannot overflow.
struct Rect64 {
    int64_t x = 0, y = 0, width = 0, height = 0;

    // One past the last column and row.
    int64_t right() const { return x + width; }
    int64_t bottom() const { return y + height; }
    bool hasArea() const { return width > 0 && height > 0; }
};

Rect64 toRect64(const SkinRect& r);

bool containsPoint(const Rect64& r, int64_t px, int64_t py);
// Both have area and share at least one pixel.
bool overlaps(const Rect64& a, const Rect64& b);
// Has area and lies wholly inside a width × height picture at the origin; touching the
// right or bottom edge is inside.
bool liesWithin(const Rect64& inner, int64_t width, int64_t height);
// The pixels both share; no area (width and height 0, at a's corner) when they share none.
Rect64 intersection(const Rect64& a, const Rect64& b);

// Beyond this, on either side of the origin, nothing of a skin is ever shown: a picture's
// side is at most kMaxSkinSide, and X11 keeps window positions in 16 bits.
constexpr int32_t kShownLimit = 32767;

// A copy of `r` that a toolkit rectangle may take and add to without overflow: the part of
// it within ±kShownLimit on both axes, so whatever of it lies on a picture is kept pixel for
// pixel. A rectangle with nothing there keeps only its corner, clamped, with no area.
SkinRect clampedRect(const Rect64& r);
int32_t clampedCoordinate(int64_t value);

// Laying the skin's six rectangles out with the pointer and the keys: what is under the pointer, and how a drag, a key or a zoom changes the numbers.
#pragma once

#include "creator/core/skin_problems.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The six rectangles in the form's order: the five buttons by index, then the report area.
constexpr int kLayoutRectCount = kSkinButtonCount + 1;
constexpr int kReportIndex = kSkinButtonCount;

// What a pointer press takes hold of: the inside (a move) or one of eight handles (a resize).
enum class LayoutPart { None, Inside, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

struct LayoutHit {
    int index = -1;  // -1 for none
    LayoutPart part = LayoutPart::None;
};

// The rectangle's name as the form's rows give it (UTF-8), for labels and the status line.
const char* layoutRectName(int index);

// Rectangle `index` of the geometry; the report area with its fixed size.
SkinRect layoutRect(const SkinGeometry& geometry, int index);
// The geometry with rectangle `index` replaced; only the corner counts for the report area.
SkinGeometry withLayoutRect(SkinGeometry geometry, int index, const SkinRect& rect);

// What lies under the point (sx, sy) in skin pixels (fractions allowed at a zoom). The
// selected button's handles come first, within `handleReach` skin pixels of their place,
// then the selected rectangle's inside, even where another lies above it (a drag moves
// what is selected); then the buttons, the last drawn first, then the report area. The
// report area has no handles: its size is the format's.
LayoutHit layoutHitAt(const SkinGeometry& geometry, int selected, double sx, double sy, double handleReach);

// Every rectangle under the point, the topmost first: the buttons, the last drawn first,
// then the report area.
std::vector<int> layoutRectsAt(const SkinGeometry& geometry, double sx, double sy);

// The rectangle of whole pixels spanned by a drag from pixel (ax, ay) to pixel (bx, by),
// both included, whichever way it went.
SkinRect spannedRect(int64_t ax, int64_t ay, int64_t bx, int64_t by);

// Where the handles of a rectangle are, in the order of the parts from Left to BottomRight,
// doubled so that midpoints stay whole: (2x, 2y).
std::array<std::array<int64_t, 2>, 8> handlePlaces2(const SkinRect& rect);

// The rectangle after the part held was dragged by (dx, dy) skin pixels from `start`. An edge
// dragged past the opposite one turns the rectangle over, keeping the pixel beside that
// edge, so even a 1 x 1 rectangle grows whichever way it is pulled; values are kept within
// int32. Nothing keeps it inside the picture.
SkinRect draggedRect(const SkinRect& start, LayoutPart part, int64_t dx, int64_t dy);

// A key on the selected rectangle: a move by (dx, dy), or with `resize` its right and bottom
// edges moved by them (at least 1 x 1); a rectangle without area becomes a square of the
// step. The report area is only moved.
SkinRect nudgedRect(const SkinRect& start, int index, int64_t dx, int64_t dy, bool resize);

// The undo history's merge key of a key press on rectangle `index` (see GridHistory::Record):
// presses in a row that move, or resize, the same rectangle along the same axis are one step.
int nudgeMergeKey(int index, int64_t dx, int64_t dy, bool resize);

// The grid texts with rectangle `index` written as numbers; the other fields kept as typed.
std::array<std::string, kGridFieldCount> gridWithRect(std::array<std::string, kGridFieldCount> grid, int index,
                                                      const SkinRect& rect);
// The grid with the four fields of buttons `a` and `b` exchanged as typed; the report area,
// whose size is fixed, takes no part (the grid comes back unchanged).
std::array<std::string, kGridFieldCount> gridWithButtonsSwapped(std::array<std::string, kGridFieldCount> grid,
                                                                int a, int b);

// Whole zoom steps.
constexpr int kMinZoom = 1;
constexpr int kMaxZoom = 8;

// The skin pixel shown at view position `view` (a scrolled offset plus the pointer's place)
// at `zoom`: floor division, so pixels left of the origin stay apart from pixel 0.
int64_t skinPixelAt(int64_t view, int zoom);

// The scroll offset that keeps the skin point under the pointer (at `pointer` in the window)
// in place when the zoom goes from `from` to `to`; never negative.
int64_t scrollKeepingPoint(int64_t scroll, int64_t pointer, int from, int to);

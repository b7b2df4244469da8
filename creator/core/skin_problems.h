// What would go wrong with the skin the creator's form describes, told field by field before it is written.
#pragma once

#include "common/core/skin_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// TooLarge: its header gives a size the skin reader refuses (skinSizeAccepted), so it was
// not decoded. Refused: the picture gate turned it away for another reason, given in `reason`.
enum class PictureState { NotGiven, Unreadable, Read, TooLarge, Refused };

struct PictureFacts {
    PictureFacts(PictureState s = PictureState::NotGiven, int64_t w = 0, int64_t h = 0, std::string why = {})
        : state(s), width(w), height(h), reason(std::move(why))
    {
    }
    PictureState state;
    int64_t width, height;  // when Read or TooLarge
    std::string reason;     // when Refused, in French
};

// Whether a picture of this size is one Cirrane would refuse in a skin; a size not known
// (a side 0) is not.
bool pictureTooLarge(int64_t width, int64_t height);

enum SkinPicture { kMaskPicture = 0, kNormalPicture = 1, kActivePicture = 2, kHoverPicture = 3 };

// Which pixels of the mask belong to the window: one byte a pixel, row by row, non-zero
// for every colour but pure white.
struct MaskCoverage {
    int32_t width = 0, height = 0;
    std::vector<unsigned char> inside;
    // Pixels kept in the window although nearly white (all three channels 240 or more):
    // anti-aliasing or a lossy format, which leaves specks around the outline.
    int64_t nearWhite = 0;
};

// The mask's coverage from its RGB plane (width * height * 3 bytes).
MaskCoverage coverageOfMask(const unsigned char* rgb, int32_t width, int32_t height);

// The form's grid in file order: four fields for each of the five buttons (X, Y, width,
// height), then the report area's X and Y.
constexpr int kGridFieldCount = 22;

struct SkinFormFacts {
    std::array<PictureFacts, 4> pictures;  // by SkinPicture
    std::array<std::string, kGridFieldCount> grid;
    std::string skinPath;
    const MaskCoverage* mask = nullptr;  // null unless the mask was read
    // RGB planes (width * height * 3 bytes) of the pictures read at the mask's size, by
    // SkinPicture; null for the others. They let the buttons be checked against the art.
    std::array<const unsigned char*, 4> planes{};
};

// The value of a field that holds nothing but a whole number within int32 (blanks around
// it allowed); nothing for any other text.
std::optional<int32_t> wholeNumber(std::string_view text);

// The geometry the file would get from the grid, read as generation reads it.
SkinGeometry geometryOfGrid(const std::array<std::string, kGridFieldCount>& grid);

// Warnings in French (UTF-8), each naming the fields concerned, in the form's order:
// pictures, grid rows, overlaps, the skin file's name. Empty when nothing is wrong.
std::vector<std::string> findSkinProblems(const SkinFormFacts& facts);

// The one check every picture from outside passes before the toolkit decodes it: its format, the size of each image its decoder would build, or why not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The formats the toolkit's handlers read, in the order it tries them on a file of unknown type.
enum class PictureFormat { Bmp, Png, Jpeg, Tiff, Gif, Pnm, Pcx, Iff, Ico, Cur, Ani, Tga, Xpm };

enum class GateRefusal {
    None,
    NotPicture,  // no handler of the toolkit would take it
    Damaged,     // a handler would take it, but it is cut short or inconsistent where a decoder trusts it
    ZeroSide,    // an image with a width or a height of 0
    TooLarge,    // one image over the skin's bound (size gives which)
    TooMuch,     // each image within the bound, all of them together over it
};

struct PictureSize {
    int64_t width = 0, height = 0;
};

struct PictureVerdict {
    GateRefusal refusal = GateRefusal::NotPicture;
    PictureFormat format = PictureFormat::Bmp;  // meaningful unless NotPicture
    // The image a plain load builds; for TooLarge, the image over the bound.
    PictureSize size;
    // Every image the decoder builds on the way (GIF frames, the icons of an icon file or an
    // animated cursor), accepted or not.
    std::vector<PictureSize> images;
    std::string reason;  // in French, for the user; empty when accepted

    bool accepted() const { return refusal == GateRefusal::None; }
};

// The most a picture file may hold: a picture at the skin's bound stored without compression
// in the widest form (16-bit RGBA TIFF, text PNM) still fits.
constexpr std::size_t kMaxPictureFileBytes = std::size_t{256} << 20;

// `bytes` is the whole file. Reads no more than the toolkit's decoder would trust; decodes
// nothing.
PictureVerdict checkPicture(std::string_view bytes);

const char* pictureFormatName(PictureFormat format);

// A picture's size told from the first bytes of its file (PNG, BMP, GIF, JPEG), without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class HeaderKind {
    Unknown,  // none of the four formats: only decoding can tell
    Sized,    // one of them, and its size was read
    Damaged,  // one of them, but its header is cut short or makes no sense
};

struct PictureHeader {
    HeaderKind kind = HeaderKind::Unknown;
    int64_t width = 0, height = 0;
};

// How much of a file pictureHeaderOf looks at: room for a JPEG's metadata segments before
// its frame header.
constexpr std::size_t kPictureHeaderBytes = std::size_t{1} << 20;

// `start` is the beginning of the file (up to kPictureHeaderBytes). For GIF the larger of
// the logical screen and the first frame counts, as a decoder allocates both.
PictureHeader pictureHeaderOf(std::string_view start);

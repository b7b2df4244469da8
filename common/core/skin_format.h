// The skin file: a zlib (or gzip) stream of little-endian int32 fields and raw RGB planes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

// Larger pictures are refused: no screen shows them and a hostile header must not make
// us allocate gigabytes. A side may reach kMaxSkinSide, but the picture as a whole holds
// at most kMaxSkinPixels (4096 x 4096): four planes of that are 192 MiB, already far more
// than any window needs.
constexpr int32_t kMaxSkinSide = 16384;
constexpr int64_t kMaxSkinPixels = int64_t{4096} * 4096;
// What the largest accepted skin takes even when deflate cannot shrink it (its four planes
// and a few bytes of framing for every 16 KiB block); a bigger file is not read at all.
constexpr size_t kMaxSkinFileBytes = size_t{256} << 20;
constexpr int kSkinButtonCount = 5;

struct SkinRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The viewer's report area has a fixed size: a skin only places its top-left corner, and
// the creator shows the size without letting it be changed.
constexpr int kReportWidth = 400;
constexpr int kReportHeight = 280;

struct SkinGeometry {
    std::array<SkinRect, kSkinButtonCount> buttons{};
    int32_t reportX = 0, reportY = 0;
};

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
// Planes live in malloc'ed memory so a wxImage can take them over without a copy.
using PlaneBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

enum SkinPlane { kMaskPlane = 0, kNormalPlane = 1, kActivePlane = 2, kHoverPlane = 3 };

struct DecodedSkin {
    int32_t hoverFlag = 0;
    int32_t width = 0, height = 0;
    std::array<PlaneBuffer, 4> planes;  // the hover plane is null unless hoverFlag > 0
    SkinGeometry geometry;
};

// Whether pictures of this size are accepted: each side in 1..kMaxSkinSide and no more than
// kMaxSkinPixels in all. The skin reader asks it of the header before allocating anything;
// the creator asks it of each picture before decoding it.
bool skinSizeAccepted(int64_t width, int64_t height);

// Decompresses and decodes a whole skin file. False for anything damaged or implausible:
// a stream that is neither zlib nor gzip, truncated or failing its checksum, content
// shorter than its header announces, or a size skinSizeAccepted refuses (told from the
// 12-byte header, before any plane is allocated). `out` is only written on success.
bool decodeSkinFile(std::string_view fileBytes, DecodedSkin& out);

// Uncompressed content in file order. `hover` may be null; each plane holds
// width * height * 3 bytes.
std::string encodeSkinContent(int32_t width, int32_t height, const unsigned char* mask,
                              const unsigned char* normal, const unsigned char* active,
                              const unsigned char* hover, const SkinGeometry& geometry);

// zlib framing with the parameters skin writers use: level 9, 15-bit window, memory
// level 8, default strategy.
std::string compressZlib(std::string_view content, int level = 9);

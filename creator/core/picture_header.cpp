// Reading picture sizes from file headers, so a picture too large for a skin is never decoded.
#include "creator/core/picture_header.h"

#include <algorithm>

namespace {

uint32_t byteAt(std::string_view s, size_t at)
{
    return static_cast<unsigned char>(s[at]);
}

uint32_t be16(std::string_view s, size_t at)
{
    return (byteAt(s, at) << 8) | byteAt(s, at + 1);
}

uint32_t be32(std::string_view s, size_t at)
{
    return (be16(s, at) << 16) | be16(s, at + 2);
}

uint32_t le16(std::string_view s, size_t at)
{
    return byteAt(s, at) | (byteAt(s, at + 1) << 8);
}

uint32_t le32(std::string_view s, size_t at)
{
    return le16(s, at) | (le16(s, at + 2) << 16);
}

PictureHeader sized(int64_t width, int64_t height)
{
    return {HeaderKind::Sized, width, height};
}

const PictureHeader kDamaged{HeaderKind::Damaged, 0, 0};

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Signature, then the IHDR chunk first: length 13, type, width and height big-endian.
PictureHeader png(std::string_view s)
{
    if (s.size() < 24 || s.substr(12, 4) != "IHDR")
        return kDamaged;
    return sized(be32(s, 16), be32(s, 20));
}

// "BM", the 14-byte file header, then an info header whose first field is its own size: the
// old 12-byte core header has 16-bit sides, every later one 32-bit signed sides, the height
// negative for rows stored top down.
PictureHeader bmp(std::string_view s)
{
    if (s.size() < 18)
        return kDamaged;
    const uint32_t infoSize = le32(s, 14);
    if (infoSize == 12)
        return s.size() < 22 ? kDamaged : sized(le16(s, 18), le16(s, 20));
    if (infoSize < 40 || s.size() < 26)
        return kDamaged;
    const int64_t width = static_cast<int32_t>(le32(s, 18));
    const int64_t height = static_cast<int32_t>(le32(s, 22));
    return sized(width, height < 0 ? -height : height);
}

// The logical screen, then blocks up to the first image descriptor with the frame's size.
PictureHeader gif(std::string_view s)
{
    if (s.size() < 13)
        return kDamaged;
    int64_t width = le16(s, 6), height = le16(s, 8);
    size_t at = 13;
    if (byteAt(s, 10) & 0x80)
        at += size_t{3} << ((byteAt(s, 10) & 7) + 1);  // global colour table
    while (at < s.size()) {
        const uint32_t block = byteAt(s, at);
        if (block == 0x2C) {  // image descriptor: left, top, width, height
            if (at + 9 > s.size())
                return kDamaged;
            return sized(std::max<int64_t>(width, le16(s, at + 5)), std::max<int64_t>(height, le16(s, at + 7)));
        }
        if (block != 0x21 || at + 2 >= s.size())  // only extensions may come before it
            return kDamaged;
        at += 2;
        // Sub-blocks, each led by its length, until an empty one.
        while (at < s.size() && byteAt(s, at) != 0)
            at += byteAt(s, at) + size_t{1};
        ++at;
    }
    return kDamaged;
}

bool isFrameHeader(uint32_t marker)
{
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segments after the start-of-image marker, each with a 16-bit length, until a frame header:
// precision, then height and width.
PictureHeader jpeg(std::string_view s)
{
    size_t at = 2;
    while (at + 4 <= s.size()) {
        if (byteAt(s, at) != 0xFF)
            return kDamaged;
        const uint32_t marker = byteAt(s, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // end of image, or data before any frame
            return kDamaged;
        const uint32_t length = be16(s, at + 2);
        if (length < 2)
            return kDamaged;
        if (isFrameHeader(marker)) {
            if (at + 9 > s.size() || length < 7)
                return kDamaged;
            return sized(be16(s, at + 7), be16(s, at + 5));
        }
        at += 2 + length;
    }
    return kDamaged;
}

}  // namespace

PictureHeader pictureHeaderOf(std::string_view start)
{
    if (startsWith(start, "\x89PNG\r\n\x1A\n"))
        return png(start);
    if (startsWith(start, "BM"))
        return bmp(start);
    if (startsWith(start, "GIF87a") || startsWith(start, "GIF89a"))
        return gif(start);
    if (startsWith(start, "\xFF\xD8\xFF"))
        return jpeg(start);
    return {};
}

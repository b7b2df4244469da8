// Picture sizes read from file headers: the four formats, their damaged forms, and the bound they are held to.
#include "creator/core/picture_header.h"
#include "creator/core/skin_problems.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string le16(uint32_t v)
{
    return {char(v), char(v >> 8)};
}
std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

std::string png(uint32_t w, uint32_t h)
{
    return std::string("\x89PNG\r\n\x1A\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5);
}

std::string bmp(int32_t w, int32_t h)
{
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) + le16(24);
}

// Screen size, a global colour table of 2 entries, a comment extension, then the frame.
std::string gif(uint32_t screenW, uint32_t screenH, uint32_t frameW, uint32_t frameH)
{
    return "GIF89a" + le16(screenW) + le16(screenH) + std::string("\x80\0\0", 3) + std::string(6, '\0') +
           std::string("\x21\xFE\x03" "abc\0", 7) + "\x2C" + le16(0) + le16(0) + le16(frameW) + le16(frameH) + '\0';
}

// Start of image, an APP0 segment, a fill byte, then a baseline or progressive frame header.
std::string jpeg(uint32_t w, uint32_t h, char frame = '\xC0')
{
    const std::string app0 = std::string("\xFF\xE0", 2) + char(0) + char(16) + std::string("JFIF\0", 5) + std::string(9, '\0');
    return std::string("\xFF\xD8", 2) + app0 + "\xFF" + "\xFF" + frame + char(0) + char(17) + char(8) + char(h >> 8) +
           char(h) + char(w >> 8) + char(w) + char(3);
}

}  // namespace

TEST(PictureHeader, SizesFromEachFormat)
{
    const struct {
        const char* what;
        std::string bytes;
        HeaderKind kind;
        int64_t width, height;
    } cases[] = {
        {"png", png(4097, 4096), HeaderKind::Sized, 4097, 4096},
        {"png cut in its header", png(1, 1).substr(0, 20), HeaderKind::Damaged, 0, 0},
        {"png without IHDR first", png(1, 1).replace(12, 4, "IDAT"), HeaderKind::Damaged, 0, 0},
        {"bmp", bmp(640, 480), HeaderKind::Sized, 640, 480},
        {"bmp stored top down", bmp(640, -480), HeaderKind::Sized, 640, 480},
        {"bmp core header", "BM" + le32(0) + le32(0) + le32(26) + le32(12) + le16(300) + le16(200), HeaderKind::Sized, 300, 200},
        {"bmp with an unknown info header", "BM" + le32(0) + le32(0) + le32(0) + le32(7) + le32(1) + le32(1),
         HeaderKind::Damaged, 0, 0},
        {"gif frame larger than its screen", gif(10, 10, 16384, 16384), HeaderKind::Sized, 16384, 16384},
        {"gif screen larger than its frame", gif(5000, 4000, 1, 1), HeaderKind::Sized, 5000, 4000},
        {"gif without a frame", gif(10, 10, 1, 1).substr(0, 25), HeaderKind::Damaged, 0, 0},
        {"jpeg baseline", jpeg(4096, 4097), HeaderKind::Sized, 4096, 4097},
        {"jpeg progressive", jpeg(65500, 65500, '\xC2'), HeaderKind::Sized, 65500, 65500},
        {"jpeg scan before any frame", std::string("\xFF\xD8\xFF\xDA\0\x02", 6), HeaderKind::Damaged, 0, 0},
        {"jpeg cut short", jpeg(10, 10).substr(0, 24), HeaderKind::Damaged, 0, 0},
        {"other format", "P6\n10 10\n255\n", HeaderKind::Unknown, 0, 0},
        {"empty file", "", HeaderKind::Unknown, 0, 0},
    };
    for (const auto& c : cases) {
        const PictureHeader h = pictureHeaderOf(c.bytes);
        EXPECT_EQ(h.kind, c.kind) << c.what;
        EXPECT_EQ(h.width, c.width) << c.what;
        EXPECT_EQ(h.height, c.height) << c.what;
    }
}

TEST(PictureHeader, BoundIsTheSkinReaders)
{
    EXPECT_FALSE(pictureTooLarge(4096, 4096));
    EXPECT_TRUE(pictureTooLarge(4097, 4096));
    EXPECT_TRUE(pictureTooLarge(16385, 1));
    EXPECT_FALSE(pictureTooLarge(16384, 1024));
    // A size the header leaves open is for the decoder to tell.
    EXPECT_FALSE(pictureTooLarge(0, 100000));
}

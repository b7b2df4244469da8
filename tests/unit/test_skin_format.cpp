// Skin file content layout, framing and the handling of damaged or hostile files.
#include "common/core/skin_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

int32_t le32At(const std::string& s, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[offset + size_t(i)]);
    return static_cast<int32_t>(v);
}

struct TinySkin {
    // 2 x 1 pictures with distinct bytes per plane so offsets are visible.
    unsigned char mask[6] = {0, 0, 0, 255, 255, 255};
    unsigned char normal[6] = {1, 2, 3, 4, 5, 6};
    unsigned char active[6] = {11, 12, 13, 14, 15, 16};
    unsigned char hover[6] = {21, 22, 23, 24, 25, 26};
    SkinGeometry geometry;
    TinySkin()
    {
        for (int b = 0; b < 5; ++b)
            geometry.buttons[size_t(b)] = {b, 10 + b, 20 + b, -(30 + b)};
        geometry.reportX = 7;
        geometry.reportY = -8;
    }
    std::string content(bool withHover) const
    {
        return encodeSkinContent(2, 1, mask, normal, active, withHover ? hover : nullptr, geometry);
    }
};

std::string gzipOf(const std::string& content)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, uLong(content.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = uInt(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string withInts(std::string content, size_t offset, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        content[offset + size_t(i)] = static_cast<char>((uint32_t(value) >> (8 * i)) & 0xFF);
    return content;
}

}  // namespace

TEST(SkinFormat, TwoByOneWithoutHoverHasDocumentedOffsets)
{
    const TinySkin skin;
    const std::string c = skin.content(false);
    ASSERT_EQ(c.size(), 118u);
    EXPECT_EQ(le32At(c, 0), 0);
    EXPECT_EQ(le32At(c, 4), 2);
    EXPECT_EQ(le32At(c, 8), 1);
    EXPECT_EQ(0, std::memcmp(c.data() + 12, skin.mask, 6));
    EXPECT_EQ(0, std::memcmp(c.data() + 18, skin.normal, 6));
    EXPECT_EQ(0, std::memcmp(c.data() + 24, skin.active, 6));
    EXPECT_EQ(le32At(c, 30), 0);     // button 0 x
    EXPECT_EQ(le32At(c, 42), -30);   // button 0 height
    EXPECT_EQ(le32At(c, 94), 4);     // button 4 x
    EXPECT_EQ(le32At(c, 106), -34);  // button 4 height
    EXPECT_EQ(le32At(c, 110), 7);
    EXPECT_EQ(le32At(c, 114), -8);
}

TEST(SkinFormat, TwoByOneWithHoverMovesRectanglesToOffset36)
{
    const TinySkin skin;
    const std::string c = skin.content(true);
    ASSERT_EQ(c.size(), 124u);
    EXPECT_EQ(le32At(c, 0), 1);
    EXPECT_EQ(0, std::memcmp(c.data() + 30, skin.hover, 6));
    EXPECT_EQ(le32At(c, 36), 0);
    EXPECT_EQ(le32At(c, 40), 10);
    EXPECT_EQ(le32At(c, 116), 7);
    EXPECT_EQ(le32At(c, 120), -8);
}

TEST(SkinFormat, ZlibHeaderIsBestCompression)
{
    const std::string file = compressZlib(TinySkin().content(false));
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(file[1]), 0xDA);
}

TEST(SkinFormat, DecodesZlibAndGzipAlike)
{
    const TinySkin skin;
    for (const bool hover : {false, true}) {
        const std::string content = skin.content(hover);
        for (const std::string& file : {compressZlib(content), gzipOf(content)}) {
            DecodedSkin d;
            ASSERT_TRUE(decodeSkinFile(file, d));
            EXPECT_EQ(d.hoverFlag, hover ? 1 : 0);
            EXPECT_EQ(d.width, 2);
            EXPECT_EQ(d.height, 1);
            EXPECT_EQ(0, std::memcmp(d.planes[kMaskPlane].get(), skin.mask, 6));
            EXPECT_EQ(0, std::memcmp(d.planes[kNormalPlane].get(), skin.normal, 6));
            EXPECT_EQ(0, std::memcmp(d.planes[kActivePlane].get(), skin.active, 6));
            if (hover)
                EXPECT_EQ(0, std::memcmp(d.planes[kHoverPlane].get(), skin.hover, 6));
            else
                EXPECT_EQ(d.planes[kHoverPlane], nullptr);
            for (int b = 0; b < 5; ++b) {
                EXPECT_EQ(d.geometry.buttons[size_t(b)].y, 10 + b);
                EXPECT_EQ(d.geometry.buttons[size_t(b)].height, -(30 + b));
            }
            EXPECT_EQ(d.geometry.reportX, 7);
            EXPECT_EQ(d.geometry.reportY, -8);
        }
    }
}

TEST(SkinFormat, RefusesDamagedAndHostileFiles)
{
    const std::string good = TinySkin().content(false);
    const std::string zgood = compressZlib(good);
    std::string flipped = zgood;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    std::string badChecksum = zgood;
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);

    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty file", ""},
        {"plain bytes, neither zlib nor gzip", "this is not a skin file at all, just text"},
        {"uncompressed content", good},
        {"truncated stream", zgood.substr(0, zgood.size() / 2)},
        {"stream without its trailer", zgood.substr(0, zgood.size() - 4)},
        {"corrupt deflate data", flipped},
        {"wrong checksum", badChecksum},
        {"content shorter than the rectangles", compressZlib(good.substr(0, 100))},
        {"header only", compressZlib(good.substr(0, 12))},
        {"zero width", compressZlib(withInts(good, 4, 0))},
        {"negative height", compressZlib(withInts(good, 8, -1))},
        {"width beyond the bound", compressZlib(withInts(good, 4, kMaxSkinSide + 1))},
        {"planes that would need gigabytes", compressZlib(withInts(withInts(good, 4, 100000), 8, 100000))},
        {"hover flag without a hover plane", compressZlib(withInts(good, 0, 1))},
        {"hover flag 7 without a hover plane", compressZlib(withInts(good, 0, 7))},
    };
    for (const auto& c : cases) {
        DecodedSkin d;
        d.width = 99;
        EXPECT_FALSE(decodeSkinFile(c.file, d)) << c.what;
        EXPECT_EQ(d.width, 99) << c.what << ": output touched on failure";
    }
}

TEST(SkinFormat, NegativeHoverFlagMeansNoHoverPlane)
{
    DecodedSkin d;
    ASSERT_TRUE(decodeSkinFile(compressZlib(withInts(TinySkin().content(false), 0, -2)), d));
    EXPECT_EQ(d.hoverFlag, -2);
    EXPECT_EQ(d.planes[kHoverPlane], nullptr);
}

TEST(SkinFormat, LargestAllowedSideStillDecodes)
{
    // One row at the bound: a plane of 16384 x 1 pixels.
    const size_t n = size_t(kMaxSkinSide) * 3;
    std::string plane(n, '\x40');
    const std::string content =
        encodeSkinContent(kMaxSkinSide, 1, reinterpret_cast<const unsigned char*>(plane.data()),
                          reinterpret_cast<const unsigned char*>(plane.data()),
                          reinterpret_cast<const unsigned char*>(plane.data()), nullptr, {});
    DecodedSkin d;
    ASSERT_TRUE(decodeSkinFile(compressZlib(content), d));
    EXPECT_EQ(d.width, kMaxSkinSide);
    EXPECT_EQ(d.planes[kActivePlane].get()[n - 1], 0x40);
}

TEST(SkinFormat, HeaderSizeBound)
{
    const struct {
        int64_t width, height;
        bool accepted;
    } cases[] = {
        {4096, 4096, true},   // exactly the pixel bound
        {4097, 4096, false},  // one column over it
        {4096, 4097, false},
        {16384, 1024, true},  // a long side, within the pixel bound
        {16384, 1025, false},
        {1, 16384, true},
        {1, 16385, false},    // the side bound still holds on its own
        {16384, 16384, false},
        {0, 1, false},
        {1, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skinSizeAccepted(c.width, c.height), c.accepted) << c.width << " x " << c.height;
}

// The picture gate as a table: each format at the skin's bound and over it, zero sides, cut and hostile structures.
#include "common/core/picture_gate.h"
#include "creator/core/skin_problems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string be16(uint32_t v)
{
    return {char(v >> 8), char(v)};
}
std::string be32(uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}
std::string le16(uint32_t v)
{
    return {char(v), char(v >> 8)};
}
std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}
std::string zeros(size_t n)
{
    return std::string(n, '\0');
}

std::string png(uint32_t w, uint32_t h)
{
    return std::string("\x89PNG\r\n\x1A\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5) +
           zeros(4) + be32(0) + "IEND" + zeros(4);
}

// The 40-byte info header as the decoder reads it.
std::string dibHeader(int32_t w, int32_t h, uint32_t bpp, uint32_t compression = 0, uint32_t colours = 0)
{
    return le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) + le16(bpp) + le32(compression) + zeros(12) +
           le32(colours) + le32(0);
}

std::string bmp(int32_t w, int32_t h, uint32_t bpp = 24, uint32_t compression = 0, uint32_t colours = 0,
                const std::string& palette = "", const std::string& pixels = "")
{
    return "BM" + le32(0) + le32(0) + le32(uint32_t(54 + palette.size())) + dibHeader(w, h, bpp, compression, colours) +
           palette + pixels;
}

// An 8-bit RLE picture of 4 x 2 with a palette of two colours.
std::string rle8(const std::string& pixels)
{
    return bmp(4, 2, 8, 1, 2, zeros(8), pixels);
}

// LZW codes that fill `pixels` pixels of colour 0 with few codes: a clear code, colour 0,
// then each new table entry as soon as it may be named (one pixel longer each time), then the
// last entry over and over; led by the code size and cut into sub-blocks.
std::string lzwFill(int64_t pixels, char codeSize = 2)
{
    const uint32_t clear = 1u << codeSize;
    int width = codeSize + 1;
    uint32_t free = clear + 2, max = (1u << width) - 1;
    std::string data;
    uint64_t bits = 0;
    int count = 0;
    const auto put = [&](uint32_t code) {
        bits |= uint64_t(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8)
            data += char(bits & 0xFF);
    };
    put(clear);
    put(0);
    int64_t written = 1, longest = 1;
    while (written < pixels) {
        if (free <= max) {
            put(free);
            written += ++longest;
            if (++free > max && width < 12)
                max = (1u << ++width) - 1;
        } else {
            put(max);
            written += longest;
        }
    }
    if (count > 0)
        data += char(bits & 0xFF);
    std::string out(1, codeSize);
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string part = data.substr(at, 255);
        out += char(part.size()) + part;
    }
    return out + '\0';
}

// A frame at the screen's corner with its LZW data (the code size given, the codes of size 2).
std::string gifFrame(uint32_t w, uint32_t h, char codeSize = 2)
{
    std::string data = lzwFill(int64_t(w) * h);
    data[0] = codeSize;
    return "\x2C" + le16(0) + le16(0) + le16(w) + le16(h) + '\0' + data;
}
// A screen, a global colour table of 2 entries, a comment extension, then the frames.
std::string gif(uint32_t screenW, uint32_t screenH, const std::vector<std::string>& frames)
{
    std::string out = "GIF89a" + le16(screenW) + le16(screenH) + std::string("\x80\0\0", 3) + zeros(6) +
                      std::string("\x21\xFE\x03" "abc\0", 7);
    for (const std::string& f : frames)
        out += f;
    return out + ";";
}

// Start of image, an APP0 segment, a fill byte, then a baseline or progressive frame header.
std::string jpeg(uint32_t w, uint32_t h, char frame = '\xC0')
{
    const std::string app0 = std::string("\xFF\xE0", 2) + char(0) + char(16) + std::string("JFIF\0", 5) + zeros(9);
    return std::string("\xFF\xD8", 2) + app0 + "\xFF" + "\xFF" + frame + char(0) + char(17) + char(8) + be16(h) +
           be16(w) + char(3);
}

// A little-endian TIFF whose first directory, at `at`, gives the two sides as LONG and SHORT.
std::string tiff(uint32_t w, uint32_t h, uint32_t at = 8)
{
    std::string out = "II" + le16(42) + le32(at);
    out.resize(at, '\0');
    return out + le16(2) + le16(256) + le16(4) + le32(1) + le32(w) + le16(257) + le16(3) + le32(1) + le16(h) + le16(0) +
           le32(0);
}
std::string bigTiff(uint32_t w, uint32_t h)
{
    auto be64 = [](uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); };
    return "MM" + be16(43) + be16(8) + be16(0) + be64(16) + be64(2) + be16(256) + be16(16) + be64(1) + be64(w) +
           be16(257) + be16(4) + be64(1) + be32(h) + be32(0) + be64(0);
}

std::string pcx(uint32_t xMax, uint32_t yMax, uint32_t lineBytes, uint32_t xMin = 0)
{
    std::string h = zeros(128);
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = 8, h[65] = 3;
    h.replace(4, 2, le16(xMin));
    h.replace(8, 2, le16(xMax));
    h.replace(10, 2, le16(yMax));
    h.replace(66, 2, le16(lineBytes));
    return h;
}

// An ILBM of `planes` planes, with a palette of two colours unless told otherwise, and a BODY.
std::string iff(uint32_t w, uint32_t h, uint32_t planes = 4, bool palette = true, char compression = 0,
                const std::string& body = std::string(2, '\0'))
{
    const std::string bmhd = "BMHD" + be32(20) + be16(w) + be16(h) + zeros(4) + char(planes) + '\0' + compression +
                             zeros(9);
    const std::string cmap = palette ? "CMAP" + be32(6) + zeros(6) : "";
    const std::string data = "BODY" + be32(uint32_t(body.size())) + body;
    return "FORM" + be32(uint32_t(4 + bmhd.size() + cmap.size() + data.size())) + "ILBM" + bmhd + cmap + data;
}

// An icon file (type 1) or cursor (type 2) with one DIB entry of w x h, 32 bits a pixel.
std::string icon(uint32_t type, int32_t w, int32_t h, uint32_t offset = 22)
{
    const std::string pixels = zeros(size_t(w > 0 && h > 0 && w * h <= 4096 ? w * h * 4 + ((w + 31) / 32) * 4 * h : 0));
    const std::string dib = dibHeader(w, 2 * h, 32) + pixels;
    return le16(0) + le16(type) + le16(1) + char(w) + char(h) + zeros(2) + le16(1) + le16(32) +
           le32(uint32_t(dib.size())) + le32(offset) + dib;
}
std::string iconWithPng(uint32_t w, uint32_t h)
{
    const std::string picture = png(w, h);
    return le16(0) + le16(1) + le16(1) + zeros(4) + le16(1) + le16(32) + le32(uint32_t(picture.size())) + le32(22) +
           picture;
}

std::string chunk(const std::string& id, const std::string& data)
{
    return id + le32(uint32_t(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}
// An animated cursor: its header with `frames` and `steps`, the given icons, an optional sequence.
std::string ani(uint32_t frames, uint32_t steps, const std::vector<std::string>& icons, const std::string& seq = "")
{
    const std::string anih = chunk("anih", le32(36) + le32(frames) + le32(steps) + zeros(24));
    std::string list = "fram";
    for (const std::string& i : icons)
        list += chunk("icon", i);
    const std::string body = "ACON" + anih + (seq.empty() ? "" : chunk("seq ", seq)) + chunk("LIST", list);
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

std::string tga(uint32_t w, uint32_t h, uint32_t xOrigin = 0)
{
    return zeros(2) + char(2) + zeros(5) + le16(xOrigin) + le16(0) + le16(w) + le16(h) + char(24) + char(0x20);
}

std::string xpm(const std::string& values, const std::vector<std::string>& lines)
{
    std::string out = "/* XPM */\nstatic char *x[] = {\n/* values */\n\"" + values + "\",\n";
    for (const std::string& l : lines)
        out += "\"" + l + "\",\n";
    return out + "};\n";
}

using R = GateRefusal;
using F = PictureFormat;

struct Case {
    const char* what;
    std::string bytes;
    GateRefusal refusal;
    PictureFormat format;
    int64_t width, height;
};

}  // namespace

TEST(PictureGate, EachFormatAtTheBoundAndOverIt)
{
    const Case cases[] = {
        {"png at the bound", png(4096, 4096), R::None, F::Png, 4096, 4096},
        {"png a column over it", png(4097, 4096), R::TooLarge, F::Png, 4097, 4096},
        {"png one side over 16384", png(16385, 1), R::TooLarge, F::Png, 16385, 1},
        {"bmp", bmp(640, 480), R::None, F::Bmp, 640, 480},
        {"bmp stored top down", bmp(640, -480), R::None, F::Bmp, 640, 480},
        {"bmp the widest a side may be", bmp(16384, 1024), R::None, F::Bmp, 16384, 1024},
        {"bmp over the bound", bmp(4097, 4097), R::TooLarge, F::Bmp, 4097, 4097},
        {"jpeg baseline at the bound", jpeg(4096, 4096), R::None, F::Jpeg, 4096, 4096},
        {"jpeg a row over it", jpeg(4096, 4097), R::TooLarge, F::Jpeg, 4096, 4097},
        {"jpeg progressive", jpeg(65500, 65500, '\xC2'), R::TooLarge, F::Jpeg, 65500, 65500},
        {"tiff at the bound", tiff(4096, 4096), R::None, F::Tiff, 4096, 4096},
        {"tiff over it", tiff(4097, 4096), R::TooLarge, F::Tiff, 4097, 4096},
        {"big tiff, big-endian", bigTiff(300, 200), R::None, F::Tiff, 300, 200},
        {"tiff whose directory lies past 1 MiB", tiff(16, 8, (1u << 20) + 10), R::None, F::Tiff, 16, 8},
        {"tiff the same, over the bound", tiff(20000, 20000, (1u << 20) + 10), R::TooLarge, F::Tiff, 20000, 20000},
        {"gif at the bound", gif(4096, 4096, {gifFrame(4096, 4096)}), R::None, F::Gif, 4096, 4096},
        {"gif frame larger than its screen", gif(10, 10, {gifFrame(16384, 16384)}), R::TooLarge, F::Gif, 16384, 16384},
        {"gif screen larger than its frame", gif(5000, 4000, {gifFrame(1, 1)}), R::TooLarge, F::Gif, 5000, 4000},
        {"pnm at the bound", "P6\n4096 4096\n255\n", R::None, F::Pnm, 4096, 4096},
        {"pnm of 17 bytes announcing 8000 x 8000", "P6\n8000 8000\n255\n", R::TooLarge, F::Pnm, 8000, 8000},
        {"pcx at the bound", pcx(4095, 4095, 4096), R::None, F::Pcx, 4096, 4096},
        {"pcx over it", pcx(4096, 4095, 4098), R::TooLarge, F::Pcx, 4097, 4096},
        {"iff at the bound", iff(4096, 4096), R::None, F::Iff, 4096, 4096},
        {"iff whose transparent colour is its palette's last", iff(16, 1).replace(32, 2, be16(15)), R::None, F::Iff, 16, 1},
        {"iff over it", iff(65535, 300), R::TooLarge, F::Iff, 65535, 300},
        {"iff of 24 planes with a palette, compressed", iff(16, 1, 24, true, 1, std::string("\xD1\0", 2)), R::None, F::Iff, 16, 1},
        {"ico", icon(1, 32, 32), R::None, F::Ico, 32, 32},
        {"ico whose picture is over the bound", icon(1, 4097, 4097), R::TooLarge, F::Ico, 4097, 4097},
        {"ico holding a png", iconWithPng(256, 256), R::None, F::Ico, 256, 256},
        {"ico holding a png over the bound", iconWithPng(20000, 2), R::TooLarge, F::Ico, 20000, 2},
        {"cur", icon(2, 16, 16), R::None, F::Cur, 16, 16},
        {"cur over the bound", icon(2, 16385, 1), R::TooLarge, F::Cur, 16385, 1},
        {"ani of two frames", ani(2, 2, {icon(1, 8, 8), icon(1, 8, 8)}), R::None, F::Ani, 8, 8},
        {"ani with a frame over the bound", ani(2, 2, {icon(1, 8, 8), icon(1, 4097, 4097)}), R::TooLarge, F::Ani, 4097, 4097},
        {"tga at the bound", tga(4096, 4096), R::None, F::Tga, 4096, 4096},
        {"tga announcing 65535 x 65535", tga(65535, 65535), R::TooLarge, F::Tga, 65535, 65535},
        {"xpm", xpm("2 1 1 1", {"a c #000000", "aa"}), R::None, F::Xpm, 2, 1},
        {"xpm announcing 8000 x 8000", xpm("8000 8000 1 1", {"a c #000000", "aa"}), R::TooLarge, F::Xpm, 8000, 8000},
    };
    for (const Case& c : cases) {
        const PictureVerdict v = checkPicture(c.bytes);
        EXPECT_EQ(v.refusal, c.refusal) << c.what << ": " << v.reason;
        EXPECT_EQ(v.format, c.format) << c.what;
        EXPECT_EQ(v.size.width, c.width) << c.what;
        EXPECT_EQ(v.size.height, c.height) << c.what;
        EXPECT_EQ(v.reason.empty(), c.refusal == R::None) << c.what;
    }
}

// Files a decoder would trust to its harm, each refused before it is decoded.
TEST(PictureGate, HostileAndDamagedFilesAreRefused)
{
    std::string cutSubBlocks = gif(10, 10, {gifFrame(10, 10)});
    cutSubBlocks.resize(cutSubBlocks.size() - 4);
    std::string danglingIcon = icon(1, 8, 8);
    danglingIcon.replace(18, 4, le32(1u << 20));
    std::string commentFlood;
    for (int i = 0; i < 300; ++i)
        commentFlood += "#\n";
    std::string tiffBeyond = tiff(16, 16);
    tiffBeyond.replace(4, 4, le32(1u << 30));
    const struct {
        const char* what;
        std::string bytes;
        GateRefusal refusal;
    } cases[] = {
        {"empty file", "", R::NotPicture},
        {"text", "hello, no picture here", R::NotPicture},
        {"png cut in its header", png(1, 1).substr(0, 20), R::Damaged},
        {"png without IHDR first", png(1, 1).replace(12, 4, "IDAT"), R::Damaged},
        {"png of width 0", png(0, 10), R::ZeroSide},
        {"bmp cut in its header", "BM" + le32(0) + le32(0) + le32(0) + le32(7) + le32(1) + le32(1), R::Damaged},
        // The decoder reads 32-bit sides whatever the header's size says: 300 | 200 << 16 wide.
        {"bmp with the old core header", "BM" + le32(0) + le32(0) + le32(26) + le32(12) + le16(300) + le16(200) + le16(1) + le16(24) +
                                              zeros(28),
         R::TooLarge},
        {"bmp of height 0", bmp(10, 0), R::ZeroSide},
        {"bmp of negative width", bmp(-10, 10), R::ZeroSide},
        {"bmp with a palette of 300 colours at 8 bits", bmp(2, 2, 8, 0, 300), R::Damaged},
        {"bmp with a negative palette size", bmp(2, 2, 8, 0, 0x80000000u), R::Damaged},
        {"bmp with 7 bits a pixel", bmp(2, 2, 7), R::Damaged},
        {"bmp whose pixel takes a colour past its palette", bmp(4, 1, 8, 0, 2, zeros(8), std::string("\0\1\5\0", 4)),
         R::Damaged},
        {"bmp rle8 whose literal run passes the line's end", rle8(std::string("\0\x06\1\1\1\1\1\1", 8)), R::Damaged},
        {"bmp rle8 moving above the first row", rle8(std::string("\0\x02\0\x05\0\0\x02\1", 8)), R::Damaged},
        {"bmp rle4 whose literal run passes the line's end", bmp(2, 1, 4, 2, 16, zeros(64), std::string("\0\x08\x11\x11\x11\x11", 6)),
         R::Damaged},
        {"gif screen of width 0", gif(0, 10, {gifFrame(1, 1)}), R::ZeroSide},
        {"gif frame of 300 x 0", gif(300, 10, {gifFrame(300, 0)}), R::ZeroSide},
        {"gif frame of 0 x 300", gif(10, 300, {gifFrame(0, 300)}), R::ZeroSide},
        {"gif with an LZW code size of 12", gif(10, 10, {gifFrame(10, 10, 12)}), R::Damaged},
        {"gif with an LZW code size of 1", gif(10, 10, {gifFrame(10, 10, 1)}), R::Damaged},
        {"gif whose sub-blocks run past the end", cutSubBlocks, R::Damaged},
        {"gif whose second frame has a zero side", gif(10, 10, {gifFrame(10, 10), gifFrame(5, 0)}), R::ZeroSide},
        {"gif whose frames are each within the bound, over it together",
         gif(4096, 2048, {gifFrame(4096, 2048), gifFrame(4096, 2048), gifFrame(4096, 2048)}), R::TooMuch},
        {"gif without a frame", gif(10, 10, {}), R::Damaged},
        {"gif cut in its header", "GIF89a" + le16(1), R::Damaged},
        // The decoder stops at the frame's last pixel and takes the bytes after for blocks.
        {"gif hiding a frame in data its decoder leaves unread",
         gif(10, 10, {"\x2C" + le16(0) + le16(0) + le16(2) + le16(1) + '\0' + std::string("\x02\x02\x84\x01", 4) +
                          "\x0B\x2C" + le16(0) + le16(0) + le16(300) + le16(0) + '\0' + "\x02\0"}),
         R::ZeroSide},
        {"gif whose codes stop before the frame's last pixel", gif(10, 10, {"\x2C" + le16(0) + le16(0) + le16(10) +
                                                                             le16(10) + '\0' + lzwFill(45)}),
         R::Damaged},
        {"gif naming a table entry not yet made",
         gif(10, 10, {"\x2C" + le16(0) + le16(0) + le16(2) + le16(1) + '\0' + std::string("\x02\x02\xC4\x01\0", 5)}),
         R::Damaged},
        {"jpeg scan before any frame", std::string("\xFF\xD8\xFF\xDA\0\x02", 6), R::Damaged},
        {"jpeg cut short", jpeg(10, 10).substr(0, 24), R::Damaged},
        {"jpeg of height 0", jpeg(10, 0), R::ZeroSide},
        {"tiff whose directory lies past the end", tiffBeyond, R::Damaged},
        {"tiff without a height", "II" + le16(42) + le32(8) + le16(1) + le16(256) + le16(3) + le32(1) + le32(5) + le32(0),
         R::Damaged},
        {"tiff of another version", "II" + le16(41) + le32(8), R::Damaged},
        {"pnm with a negative side", "P6\n-1 10\n255\n", R::Damaged},
        // Found by fuzzing: the decoder divides each sample by the largest value.
        {"pnm without its largest value", "P2\n255 128 ", R::Damaged},
        {"pnm whose largest value is 0", "P5\n2 2\n0\n", R::Damaged},
        {"pnm with a side the decoder would wrap", "P5\n4294967297 1\n255\n", R::Damaged},
        {"pnm with a flood of comments, one recursion each in the decoder", commentFlood + "P6\n1 1\n255\n", R::Damaged},
        {"pcx whose lines are shorter than its width", pcx(99, 9, 50), R::Damaged},
        {"pcx whose right edge lies left of its left", pcx(5, 9, 50, 10), R::ZeroSide},
        {"pcx of an old version", std::string(1, '\x0A') + zeros(127), R::Damaged},
        {"iff whose chunk runs past the end", iff(10, 10).substr(0, 30), R::Damaged},
        {"iff whose BODY runs past the end", iff(10, 10).substr(0, iff(10, 10).size() - 1), R::Damaged},
        {"iff of 0 planes, which the decoder divides by", iff(10, 10, 0), R::Damaged},
        {"iff of 24 planes without a palette", iff(10, 10, 24, false), R::Damaged},
        {"iff whose run codes read past the end", iff(10, 10, 4, true, 1, std::string(4, '\x80')), R::Damaged},
        // Found by replaying the fuzzer's corpus through the decoders.
        {"iff whose runs leave the picture part unfilled", iff(16, 1, 4, true, 1, std::string("\xFF\0", 2)), R::Damaged},
        {"iff whose transparent colour lies past its palette", iff(16, 1).replace(32, 2, be16(16)), R::Damaged},
        {"tga of mapped colours without a colour map", std::string(1, '\0') + '\0' + '\x01' + tga(2, 2).substr(3), R::Damaged},
        {"ico whose picture lies past the end", danglingIcon, R::Damaged},
        {"ico whose directory is cut", icon(1, 8, 8).substr(0, 12), R::Damaged},
        {"ico of height 0", icon(1, 8, 0), R::ZeroSide},
        {"ani with four billion steps", ani(1, 0xFFFFFFFFu, {icon(1, 8, 8)}), R::Damaged},
        {"ani whose steps outnumber its frames", ani(1, 2, {icon(1, 8, 8)}), R::Damaged},
        {"ani whose sequence names a missing frame", ani(1, 1, {icon(1, 8, 8)}, le32(3)), R::Damaged},
        {"ani whose icon does not end with its chunk", ani(1, 1, {icon(1, 8, 8) + zeros(40)}), R::Damaged},
        {"ani whose frames are each within the bound, over it together",
         ani(2, 2, {iconWithPng(4096, 4096), iconWithPng(4096, 4096)}), R::TooMuch},
        {"tga with a cut header", tga(10, 10).substr(0, 12), R::Damaged},
        {"tga whose origin lies past its width", tga(10, 10, 20), R::ZeroSide},
        {"xpm with fewer lines than its height", xpm("2 3 1 1", {"a c #000000", "aa"}), R::Damaged},
        {"xpm with a line shorter than its width", xpm("4 1 1 1", {"a c #000000", "aa"}), R::Damaged},
        {"xpm with 100 characters a pixel", xpm("1 1 1 100", {"a c #000000", "a"}), R::Damaged},
    };
    for (const auto& c : cases) {
        const PictureVerdict v = checkPicture(c.bytes);
        EXPECT_EQ(v.refusal, c.refusal) << c.what << ": " << v.reason;
        EXPECT_FALSE(v.reason.empty()) << c.what;
    }
}

TEST(PictureGate, EveryImageOfAFileIsListed)
{
    const PictureVerdict animation = checkPicture(gif(64, 64, {gifFrame(64, 64), gifFrame(32, 16), gifFrame(8, 8)}));
    ASSERT_TRUE(animation.accepted()) << animation.reason;
    ASSERT_EQ(animation.images.size(), 3u);
    EXPECT_EQ(animation.images[1].width, 32);
    EXPECT_EQ(animation.images[1].height, 16);

    // A plain load of an animated cursor shows the frame its sequence starts with.
    const PictureVerdict cursor = checkPicture(ani(2, 2, {icon(1, 8, 8), icon(1, 16, 16)}, le32(1) + le32(0)));
    ASSERT_TRUE(cursor.accepted()) << cursor.reason;
    EXPECT_EQ(cursor.size.width, 16);

    // An RLE picture that keeps within its lines passes.
    EXPECT_TRUE(checkPicture(rle8(std::string("\x04\x01\0\0\x02\x00\x00\x01", 8))).accepted());
}

TEST(PictureGate, BoundIsTheSkinReaders)
{
    EXPECT_FALSE(pictureTooLarge(4096, 4096));
    EXPECT_TRUE(pictureTooLarge(4097, 4096));
    EXPECT_TRUE(pictureTooLarge(16385, 1));
    EXPECT_FALSE(pictureTooLarge(16384, 1024));
    // A size not known is for the gate to refuse, not for this to call too large.
    EXPECT_FALSE(pictureTooLarge(0, 100000));
}

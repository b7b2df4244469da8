// Telling a picture file's images and their sizes from its bytes, the way the toolkit's decoders will read them, so hostile files are refused first.
#include "common/core/picture_gate.h"

#include "common/core/skin_format.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounded reads over the file: every field is looked at through has() first.
struct Bytes {
    std::string_view s;

    bool has(size_t at, size_t n) const { return at <= s.size() && n <= s.size() - at; }
    uint32_t u8(size_t at) const { return static_cast<unsigned char>(s[at]); }
    uint32_t le16(size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    uint32_t le32(size_t at) const { return le16(at) | (le16(at + 2) << 16); }
    uint32_t be16(size_t at) const { return (u8(at) << 8) | u8(at + 1); }
    uint32_t be32(size_t at) const { return (be16(at) << 16) | be16(at + 2); }
    uint64_t le64(size_t at) const { return le32(at) | (uint64_t{le32(at + 4)} << 32); }
    uint64_t be64(size_t at) const { return (uint64_t{be32(at)} << 32) | be32(at + 4); }
    bool at(size_t pos, std::string_view text) const { return has(pos, text.size()) && s.substr(pos, text.size()) == text; }
};

std::string sizeText(int64_t width, int64_t height)
{
    return std::to_string(width) + " × " + std::to_string(height);
}

// One format's reading: the images met so far, and the first refusal.
class Reading {
public:
    explicit Reading(PictureFormat format) { verdict_.format = format; }

    bool refused() const { return verdict_.refusal != GateRefusal::None && verdict_.refusal != GateRefusal::NotPicture; }

    bool damaged(const std::string& why)
    {
        return refuse(GateRefusal::Damaged, why);
    }

    // Each image a decoder builds, bounded alone and with the others it keeps.
    bool image(int64_t width, int64_t height)
    {
        if (refused())
            return false;
        verdict_.images.push_back({width, height});
        if (width <= 0 || height <= 0)
            return refuse(GateRefusal::ZeroSide, "une image de " + sizeText(width, height) + " pixels, sans largeur ou sans hauteur");
        if (!skinSizeAccepted(width, height)) {
            verdict_.size = {width, height};
            return refuse(GateRefusal::TooLarge, "une image de " + sizeText(width, height) +
                                                     " pixels, plus qu'une skin ne peut en avoir");
        }
        total_ += width * height;
        if (total_ > kMaxSkinPixels)
            return refuse(GateRefusal::TooMuch, std::to_string(verdict_.images.size()) + " images de " +
                                                    std::to_string(total_) + " pixels en tout, plus qu'une skin ne peut en avoir");
        return true;
    }

    // The image a plain load gives, once everything was read.
    PictureVerdict accept(PictureSize size)
    {
        if (!refused()) {
            verdict_.refusal = GateRefusal::None;
            verdict_.size = size;
        }
        return verdict_;
    }
    PictureVerdict result() const { return verdict_; }

private:
    bool refuse(GateRefusal refusal, const std::string& why)
    {
        if (!refused()) {
            verdict_.refusal = refusal;
            verdict_.reason = std::string(pictureFormatName(verdict_.format)) + " : " + why;
        }
        return false;
    }

    PictureVerdict verdict_;
    int64_t total_ = 0;
};

// ---------------------------------------------------------------------------------------
// PNG: the signature, then the IHDR chunk first.

bool pngSize(const Bytes& b, size_t at, Reading& r, PictureSize& size)
{
    if (!b.has(at, 24) || !b.at(at + 12, "IHDR"))
        return r.damaged("en-tête IHDR absent ou coupé");
    size = {int64_t{b.be32(at + 16)}, int64_t{b.be32(at + 20)}};
    return r.image(size.width, size.height);
}

// Where the chunks of a PNG starting at `at` end (after IEND's checksum), or 0.
size_t pngEnd(const Bytes& b, size_t at)
{
    size_t pos = at + 8;
    while (b.has(pos, 12)) {
        const uint64_t next = uint64_t{pos} + 12 + b.be32(pos);
        const bool end = b.at(pos + 4, "IEND");
        if (next > b.s.size())
            return 0;
        pos = size_t(next);
        if (end)
            return pos;
    }
    return 0;
}

PictureVerdict png(const Bytes& b)
{
    Reading r(PictureFormat::Png);
    PictureSize size;
    pngSize(b, 0, r, size);
    return r.accept(size);
}

// ---------------------------------------------------------------------------------------
// Device-independent bitmaps, in BMP files and in icons. The toolkit reads the 40-byte
// header layout whatever size the header says it has, takes the palette right after it,
// and trusts the pixel data: colour indices beyond the palette are read past it, and run-
// length codes move the pen outside the picture. Those codes are replayed here as the
// decoder walks them.

enum { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3 };

struct Dib {
    int64_t width = 0, height = 0;  // height positive, halved for icons
    bool bottomUp = true;
    uint32_t bpp = 0, compression = 0;
    int64_t colours = 0;  // palette entries, for fewer than 16 bits a pixel
};

// Replays the decoder's walk over the pixel data of a picture of fewer than 16 bits a pixel
// from `pos`; false (with the reason) when a pixel would land outside the picture or take
// a colour past the palette. `end` is where the walk stopped.
bool replayIndexedPixels(const Bytes& b, size_t pos, const Dib& dib, Reading& r, size_t& end)
{
    const int64_t width = dib.width, height = dib.height;
    const int64_t lineSize = ((width * dib.bpp + 31) / 32) * 4;
    const bool rle = dib.compression == kRle4 || dib.compression == kRle8;
    bool bad = false;
    const char* why = "";
    auto put = [&](int64_t line, int64_t column, uint32_t index) {
        if (column < 0 || column >= width || line < 0 || line >= height) {
            bad = true;
            why = "données compressées qui écrivent hors de l'image";
        } else if (int64_t{index} >= dib.colours) {
            bad = true;
            why = "indice de couleur au-delà de la palette";
        }
    };
    auto next = [&](uint32_t& byte) {
        if (pos >= b.s.size())
            return false;
        byte = b.u8(pos++);
        return true;
    };
    for (int64_t row = 0; row < height && !bad; ++row) {
        const int64_t line = dib.bottomUp ? height - 1 - row : row;
        int64_t column = 0, linePos = 0;
        uint32_t byte = 0;
        while (column < width && !bad) {
            ++linePos;
            if (!next(byte)) {
                end = pos;
                return true;  // the decoder stops at the end of the data
            }
            if (dib.bpp == 1) {
                for (int bit = 0; bit < 8 && column < width; ++bit)
                    put(line, column++, (byte >> (7 - bit)) & 1);
            } else if (!rle) {
                if (dib.bpp == 4) {
                    for (int nibble = 0; nibble < 2 && column < width; ++nibble)
                        put(line, column++, nibble == 0 ? byte >> 4 : byte & 15);
                } else {
                    put(line, column++, byte);
                }
            } else {
                const uint32_t first = byte;
                if (!next(byte)) {
                    end = pos;
                    return true;
                }
                if (first != 0) {  // a run of one colour (two alternating ones for 4 bits)
                    for (uint32_t l = 0; l < first && column < width; ++l)
                        put(line, column++, dib.bpp == 4 ? ((l % 2) ? byte & 15 : byte >> 4) : byte);
                } else if (byte == 0) {  // end of line: the same row is taken again
                    column = width;
                    --row;
                } else if (byte == 1) {  // end of picture
                    column = width;
                    row = height;
                } else if (byte == 2) {  // a move: the column now, the row at the next one
                    uint32_t dx = 0, dy = 0;
                    if (!next(dx) || !next(dy)) {
                        end = pos;
                        return true;
                    }
                    column += dx;
                    row += dib.compression == kRle4 ? int64_t{dy} : -int64_t{dy};
                } else {  // literal pixels, which the decoder never holds to the line
                    const uint32_t count = byte;
                    uint32_t pair = 0, read = 0;
                    for (uint32_t k = 0; k < count && !bad; ++k) {
                        if (dib.bpp == 8 || k % 2 == 0) {
                            if (!next(pair)) {
                                end = pos;
                                return !bad || r.damaged(why);
                            }
                            ++read;
                        }
                        put(line, column++, dib.bpp == 8 ? pair : (k % 2 ? pair & 15 : pair >> 4));
                    }
                    if (read % 2 == 1 && !next(pair)) {
                        end = pos;
                        return !bad || r.damaged(why);
                    }
                }
            }
        }
        while (!rle && linePos < lineSize && pos < b.s.size()) {
            ++linePos;
            ++pos;
        }
    }
    end = pos;
    return !bad || r.damaged(why);
}

// The header at `at` (its size field first). For a BMP file `pixelsAt` is the file's data
// offset; an icon's pixels follow its palette. `end` is where the decoder's reading ends,
// mask included.
bool dibSize(const Bytes& b, size_t at, bool icon, uint64_t pixelsAt, Reading& r, PictureSize& size, size_t& end)
{
    if (!b.has(at, 40))
        return r.damaged("en-tête coupé");
    Dib dib;
    const int64_t width = static_cast<int32_t>(b.le32(at + 4));
    int64_t height = static_cast<int32_t>(b.le32(at + 8));
    if (icon)
        height /= 2;  // the colour part and the mask below it
    dib.bottomUp = height >= 0;
    dib.width = width;
    dib.height = height < 0 ? -height : height;
    dib.bpp = b.le16(at + 14);
    dib.compression = b.le32(at + 16);
    size = {dib.width, dib.height};
    if (width < 0)
        return r.image(width, dib.height);
    if (!r.image(dib.width, dib.height))
        return false;
    const uint32_t bpp = dib.bpp, comp = dib.compression;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return r.damaged(std::to_string(bpp) + " bits par pixel");
    if (comp > kBitfields || (comp == kRle8 && bpp != 8) || (comp == kRle4 && bpp != 4) ||
        (comp == kBitfields && bpp != 16 && bpp != 32))
        return r.damaged("compression " + std::to_string(comp) + " inconnue pour " + std::to_string(bpp) + " bits par pixel");
    const int64_t lineSize = ((dib.width * bpp + 31) / 32) * 4;
    size_t pos = at + 40;
    if (bpp < 16) {
        const int64_t stated = static_cast<int32_t>(b.le32(at + 32));
        dib.colours = stated == 0 ? int64_t{1} << bpp : stated;
        if (dib.colours < 1 || dib.colours > (int64_t{1} << bpp))
            return r.damaged("palette de " + std::to_string(stated) + " couleurs pour " + std::to_string(bpp) + " bits par pixel");
        pos += size_t(dib.colours) * 4;
    } else if (comp == kBitfields) {
        pos += 12;
    }
    if (!icon && pixelsAt > pos)
        pos = size_t(std::min<uint64_t>(pixelsAt, b.s.size()));
    if (bpp < 16) {
        if (!replayIndexedPixels(b, pos, dib, r, end))
            return false;
    } else {
        end = size_t(std::min<uint64_t>(uint64_t{pos} + uint64_t(lineSize) * uint64_t(dib.height), b.s.size()));
    }
    if (icon) {
        const uint64_t maskLine = uint64_t(((dib.width + 31) / 32) * 4);
        end = size_t(std::min<uint64_t>(uint64_t{end} + maskLine * uint64_t(dib.height), b.s.size()));
    }
    return true;
}

PictureVerdict bmp(const Bytes& b)
{
    Reading r(PictureFormat::Bmp);
    if (!b.has(0, 54)) {
        r.damaged("en-tête coupé");
        return r.result();
    }
    PictureSize size;
    size_t end = 0;
    dibSize(b, 14, false, b.le32(10), r, size, end);
    return r.accept(size);
}

// ---------------------------------------------------------------------------------------
// Icons and cursors: a directory of entries, each a DIB or a PNG somewhere in the file. A
// plain load takes the widest entry with the most colours; every entry is bounded.

struct Icon {
    PictureSize chosen;
    size_t end = 0;  // where the decoder's reading of the chosen entry ends
};

bool iconSizes(const Bytes& b, size_t start, size_t limit, Reading& r, Icon& icon)
{
    const Bytes file{b.s.substr(start, limit - start)};
    if (!file.has(0, 6))
        return r.damaged("répertoire coupé");
    const uint32_t count = file.le16(4);
    if (count == 0)
        return r.damaged("aucune image");
    if (!file.has(6, size_t{16} * count))
        return r.damaged("répertoire de " + std::to_string(count) + " images coupé");
    uint32_t widest = 0, colours = 0;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + size_t{16} * i;
        const uint32_t offset = file.le32(entry + 12);
        if (!file.has(offset, 8))
            return r.damaged("image " + std::to_string(i + 1) + " hors du fichier");
        PictureSize size;
        size_t end = 0;
        if (file.at(offset, "\x89PNG\r\n\x1A\n")) {
            if (!pngSize(file, offset, r, size))
                return false;
            end = pngEnd(file, offset);
        } else if (!dibSize(file, offset, true, 0, r, size, end)) {
            return false;
        }
        // The decoder's choice, from the directory's own byte fields.
        const uint32_t width = file.u8(entry) ? file.u8(entry) : 256;
        const uint32_t entryColours = file.u8(entry + 2) ? file.u8(entry + 2) : 255;
        if (width >= widest && entryColours >= colours) {
            widest = width;
            colours = entryColours;
            icon.chosen = size;
            icon.end = start + end;
            any = true;
        }
    }
    if (!any)
        return r.damaged("aucune image choisie");
    return true;
}

PictureVerdict icoOrCur(const Bytes& b, PictureFormat format)
{
    Reading r(format);
    Icon icon;
    iconSizes(b, 0, b.s.size(), r, icon);
    return r.accept(icon.chosen);
}

// ---------------------------------------------------------------------------------------
// Animated cursors: RIFF chunks walked as the decoder walks them. It reads an "icon" chunk
// by decoding it and goes on from wherever decoding stopped, so an icon must end where its
// chunk does; the step table it allocates and indexes comes from the header.

constexpr uint32_t kMaxAniSteps = 4096;

PictureVerdict ani(const Bytes& b)
{
    Reading r(PictureFormat::Ani);
    size_t pos = 4;
    std::string_view chunk = b.s.substr(0, 4);
    uint32_t steps = 0;
    std::vector<PictureSize> icons;
    std::vector<uint32_t> sequence;
    while (true) {
        if (!b.has(pos, 4)) {
            r.damaged("bloc coupé");
            return r.result();
        }
        uint64_t length = b.le32(pos);
        length += length % 2;
        pos += 4;
        const size_t body = pos;
        if (length > b.s.size() - body && chunk != "RIFF" && chunk != "LIST") {
            r.damaged("bloc \"" + std::string(chunk) + "\" au-delà de la fin du fichier");
            return r.result();
        }
        if (chunk == "RIFF" || chunk == "LIST") {
            pos += 4;  // the list's type; its chunks follow
        } else if (chunk == "anih") {
            if (length != 36 || steps > 0) {
                r.damaged("en-tête d'animation incorrect");
                return r.result();
            }
            steps = b.le32(body + 8);
            const uint32_t frames = b.le32(body + 4);
            if (steps == 0 || steps > kMaxAniSteps || frames > kMaxAniSteps) {
                r.damaged(std::to_string(frames) + " images en " + std::to_string(steps) + " étapes");
                return r.result();
            }
            pos += 36;
        } else if (chunk == "rate" || chunk == "seq ") {
            // The decoder reads one value per step, whatever the chunk's length.
            if (steps == 0 || length != uint64_t{4} * steps) {
                r.damaged("table \"" + std::string(chunk) + "\" sans en-tête ou de mauvaise taille");
                return r.result();
            }
            if (chunk == "seq ")
                for (uint32_t i = 0; i < steps; ++i)
                    sequence.push_back(b.le32(body + 4 * size_t{i}));
            pos += size_t(length);
        } else if (chunk == "icon") {
            Icon icon;
            if (!iconSizes(b, body, body + size_t(length), r, icon))
                return r.result();
            if (icon.end != body + length && icon.end + 1 != body + length) {
                r.damaged("image " + std::to_string(icons.size() + 1) + " qui ne finit pas avec son bloc");
                return r.result();
            }
            icons.push_back(icon.chosen);
            pos += size_t(length);
        } else {
            pos += size_t(length);
        }
        if (!b.has(pos, 4))
            break;
        chunk = b.s.substr(pos, 4);
        pos += 4;
    }
    if (steps == 0 || icons.empty()) {
        r.damaged("aucune image");
        return r.result();
    }
    // Without a sequence each step shows the image of its rank, and they must match.
    if (sequence.empty() && icons.size() != steps) {
        r.damaged(std::to_string(steps) + " étapes pour " + std::to_string(icons.size()) + " images");
        return r.result();
    }
    for (uint32_t index : sequence)
        if (index >= icons.size()) {
            r.damaged("étape qui montre l'image " + std::to_string(index) + " sur " + std::to_string(icons.size()));
            return r.result();
        }
    return r.accept(icons[sequence.empty() ? 0 : sequence[0]]);
}

// ---------------------------------------------------------------------------------------
// JPEG: segments up to the frame header.

bool isFrameHeader(uint32_t marker)
{
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

PictureVerdict jpeg(const Bytes& b)
{
    Reading r(PictureFormat::Jpeg);
    size_t at = 2;
    while (b.has(at, 4)) {
        if (b.u8(at) != 0xFF)
            break;
        const uint32_t marker = b.u8(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // end of image, or data before any frame
            break;
        const uint32_t length = b.be16(at + 2);
        if (length < 2)
            break;
        if (isFrameHeader(marker)) {
            if (!b.has(at, 9) || length < 7)
                break;
            const PictureSize size{b.be16(at + 7), b.be16(at + 5)};
            r.image(size.width, size.height);
            return r.accept(size);
        }
        at += 2 + length;
    }
    r.damaged("aucun en-tête d'image avant les données");
    return r.result();
}

// ---------------------------------------------------------------------------------------
// TIFF: the first directory, the one a plain load reads, wherever it lies in the file.

PictureVerdict tiff(const Bytes& b)
{
    Reading r(PictureFormat::Tiff);
    const bool little = b.at(0, "II");
    auto u16 = [&](size_t at) { return little ? b.le16(at) : b.be16(at); };
    auto u32 = [&](size_t at) { return little ? b.le32(at) : b.be32(at); };
    auto u64 = [&](size_t at) { return little ? b.le64(at) : b.be64(at); };
    if (!b.has(0, 8)) {
        r.damaged("en-tête coupé");
        return r.result();
    }
    const uint32_t version = u16(2);
    const bool big = version == 43;
    if (version != 42 && !big) {
        r.damaged("version " + std::to_string(version));
        return r.result();
    }
    if (big && !b.has(0, 16)) {
        r.damaged("en-tête coupé");
        return r.result();
    }
    const uint64_t directory = big ? u64(8) : u32(4);
    const size_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
    if (directory > b.s.size() || !b.has(size_t(directory), countSize)) {
        r.damaged("répertoire hors du fichier");
        return r.result();
    }
    const uint64_t count = big ? u64(size_t(directory)) : u16(size_t(directory));
    if (count > (b.s.size() - directory - countSize) / entrySize) {
        r.damaged("répertoire coupé");
        return r.result();
    }
    int64_t width = -1, height = -1;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = size_t(directory + countSize + i * entrySize);
        const uint32_t tag = u16(entry), type = u16(entry + 2);
        if (tag != 256 && tag != 257)
            continue;
        const size_t value = entry + (big ? 12 : 8);
        int64_t v = -1;
        if (type == 3)  // SHORT
            v = u16(value);
        else if (type == 4)  // LONG
            v = u32(value);
        else if (type == 16 && big)  // LONG8
            v = int64_t(std::min<uint64_t>(u64(value), uint64_t{1} << 40));
        (tag == 256 ? width : height) = v;
    }
    if (width < 0 || height < 0) {
        r.damaged("largeur ou hauteur absente");
        return r.result();
    }
    r.image(width, height);
    return r.accept({width, height});
}

// ---------------------------------------------------------------------------------------
// GIF: every block, walked as the decoder walks them. The decoder reads a frame's LZW codes
// until its end code, an empty sub-block or the frame's last pixel, and reads on from there
// taking each byte for a block: so the codes are replayed here to know where it stops, and
// bytes it would skip are skipped here too. It trusts two things of the codes: that none
// names a table entry beyond the next free one (it would chain through entries never
// written), and that they fill the frame (the rest stays as the allocator left it).

struct LzwWalk {
    const Bytes& b;
    size_t pos;
    uint32_t restBits = 0, restBytes = 0, lastByte = 0;
    size_t next = 0;  // the next byte of the current sub-block

    // The next code of `bits` bits, or `end` when the data stop.
    uint32_t code(int bits, uint32_t end)
    {
        uint32_t value = (lastByte >> (8 - restBits)) & ((1u << bits) - 1);
        while (uint32_t(bits) > restBits) {
            if (restBytes == 0) {
                if (pos >= b.s.size())
                    return end;
                restBytes = b.u8(pos++);
                if (restBytes == 0)
                    return end;
                if (!b.has(pos, restBytes)) {
                    pos = b.s.size();
                    return end;
                }
                next = pos;
                pos += restBytes;
            }
            lastByte = b.u8(next++);
            value += (lastByte & ((1u << (bits - int(restBits))) - 1)) << restBits;
            --restBytes;
            restBits += 8;
        }
        restBits -= uint32_t(bits);
        return value;
    }
};

// Replays one frame's codes from `pos` (after the code size); false with the reason when the
// decoder would read its tables where it never wrote or leave pixels unwritten.
bool replayLzw(const Bytes& b, size_t& pos, int bits, int64_t pixels, Reading& r)
{
    constexpr int kTable = 4096 + 1;
    std::vector<int32_t> length(kTable, 0);  // of each entry's string
    const uint32_t clear = 1u << bits, end = clear + 1;
    int width = bits + 1;
    uint32_t free = clear + 2, max = (1u << width) - 1;
    int64_t last = -1, written = 0;
    LzwWalk walk{b, pos};
    while (written < pixels) {
        const uint32_t code = walk.code(width, end);
        if (code == end)
            break;
        if (code == clear) {
            width = bits + 1;
            free = clear + 2;
            max = (1u << width) - 1;
            last = -1;
            continue;
        }
        if (code > free || (code == free && last < 0)) {
            pos = walk.pos;
            return r.damaged("code LZW " + std::to_string(code) + " au-delà de la table");
        }
        // A string's length: 1 for a colour, its entry's for a code of the table, one more
        // than the last string for the entry being made.
        const auto lengthOf = [&](int64_t c) { return c < int64_t(clear) ? int64_t{1} : int64_t{length[size_t(c)]}; };
        const int64_t string = code == free ? lengthOf(last) + 1 : lengthOf(code);
        if (string >= kTable)  // the decoder's stack would overflow: it gives up cleanly
            break;
        if (last >= 0 && free <= max) {
            length[free] = int32_t(lengthOf(last) + 1);
            ++free;
            if (free > max && width < 12)
                max = (1u << ++width) - 1;
        }
        written += string;
        last = code;
    }
    pos = walk.pos;
    if (written < pixels)
        return r.damaged("données LZW qui s'arrêtent avant la fin de l'image");
    return true;
}

PictureVerdict gif(const Bytes& b)
{
    Reading r(PictureFormat::Gif);
    if (!b.has(0, 13))
        return r.damaged("en-tête coupé"), r.result();
    // Only a version from 89a on may animate; an older one stops at its first frame.
    const bool animated = b.s.substr(3, 3) >= "89a";
    PictureSize screen{b.le16(6), b.le16(8)};
    if (screen.width == 0 || screen.height == 0)
        return r.image(screen.width, screen.height), r.result();
    size_t pos = 13;
    if (b.u8(10) & 0x80)
        pos += size_t{3} << ((b.u8(10) & 7) + 1);
    if (pos > b.s.size())
        return r.damaged("palette coupée"), r.result();
    // Sub-blocks, each led by its length, up to an empty one.
    auto skipSubBlocks = [&]() {
        while (true) {
            if (!b.has(pos, 1))
                return r.damaged("sous-blocs qui dépassent la fin du fichier");
            const uint32_t length = b.u8(pos++);
            if (length == 0)
                return true;
            if (!b.has(pos, length))
                return r.damaged("sous-blocs qui dépassent la fin du fichier");
            pos += length;
        }
    };
    PictureSize first;
    int frames = 0;
    while (b.has(pos, 1)) {
        const uint32_t block = b.u8(pos++);
        if (block == 0x3B)  // trailer
            break;
        if (block == 0x21) {
            if (!b.has(pos, 1))
                return r.damaged("extension coupée"), r.result();
            const uint32_t label = b.u8(pos++);
            if (label == 0xF9) {  // read as six bytes, whatever its length says
                if (!b.has(pos, 6))
                    return r.damaged("extension coupée"), r.result();
                pos += 6;
            } else if (!skipSubBlocks()) {
                return r.result();
            }
        } else if (block == 0x2C) {
            if (!b.has(pos, 9))
                return r.damaged("description d'image coupée"), r.result();
            const PictureSize frame{b.le16(pos + 4), b.le16(pos + 6)};
            const uint32_t flags = b.u8(pos + 8);
            pos += 9;
            if (!r.image(frame.width, frame.height))
                return r.result();
            // The first frame widens the screen to hold it.
            if (frames == 0) {
                first = frame;
                screen = {std::max(screen.width, frame.width), std::max(screen.height, frame.height)};
                if (!skinSizeAccepted(screen.width, screen.height))
                    return r.image(screen.width, screen.height), r.result();
            }
            ++frames;
            if (flags & 0x80)
                pos += size_t{3} << ((flags & 7) + 1);
            if (!b.has(pos, 1))
                return r.damaged("image coupée"), r.result();
            const uint32_t codeSize = b.u8(pos++);
            if (codeSize < 2 || codeSize > 8)
                return r.damaged("taille de code LZW de " + std::to_string(codeSize) + ", hors de 2 à 8"), r.result();
            if (!replayLzw(b, pos, int(codeSize), frame.width * frame.height, r))
                return r.result();
            if (!animated)
                break;
        }
        // Any other byte the decoder passes over, as here.
    }
    if (frames == 0)
        return r.damaged("aucune image"), r.result();
    return r.accept(first);
}

// ---------------------------------------------------------------------------------------
// PNM: the decoder skips comment lines with one recursion each, ignores the rest of the
// magic's line, and reads each side as an unsigned word.

constexpr int kMaxPnmComments = 256;

bool pnmComments(const Bytes& b, size_t& pos, int& comments)
{
    while (b.has(pos, 1) && b.s[pos] == '#') {
        if (++comments > kMaxPnmComments)
            return false;
        const size_t line = b.s.find('\n', pos);
        pos = line == std::string_view::npos ? b.s.size() : line + 1;
    }
    return true;
}

bool isPnmMagic(const Bytes& b)
{
    // Comments are skipped before the magic too; a flood of them is refused by pnm() below.
    size_t pos = 0;
    while (b.has(pos, 1) && b.s[pos] == '#') {
        const size_t line = b.s.find('\n', pos);
        pos = line == std::string_view::npos ? b.s.size() : line + 1;
    }
    return b.has(pos, 2) && b.s[pos] == 'P' && b.s[pos + 1] != '\0' && std::strchr("2356", b.s[pos + 1]);
}

bool isPnmSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A side as a decimal word of at most nine digits; anything else (a sign, letters, an
// overflowing number the decoder would wrap) is not a size.
bool pnmNumber(const Bytes& b, size_t& pos, int64_t& value)
{
    while (b.has(pos, 1) && isPnmSpace(b.s[pos]))
        ++pos;
    const size_t begin = pos;
    while (b.has(pos, 1) && !isPnmSpace(b.s[pos]))
        ++pos;
    const std::string_view word = b.s.substr(begin, pos - begin);
    if (word.empty() || word.size() > 9)
        return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

PictureVerdict pnm(const Bytes& b)
{
    Reading r(PictureFormat::Pnm);
    size_t pos = 0;
    int comments = 0;
    if (!pnmComments(b, pos, comments))
        return r.damaged("plus de " + std::to_string(kMaxPnmComments) + " lignes de commentaire"), r.result();
    const size_t line = b.s.find('\n', pos);
    pos = line == std::string_view::npos ? b.s.size() : line + 1;
    if (!pnmComments(b, pos, comments))
        return r.damaged("plus de " + std::to_string(kMaxPnmComments) + " lignes de commentaire"), r.result();
    PictureSize size;
    if (!pnmNumber(b, pos, size.width) || !pnmNumber(b, pos, size.height))
        return r.damaged("largeur ou hauteur illisible"), r.result();
    if (!r.image(size.width, size.height))
        return r.result();
    // The decoder scales every sample by the largest value: 0 divides by zero.
    int64_t largest = 0;
    if (!pnmComments(b, pos, comments) || !pnmNumber(b, pos, largest) || largest < 1 || largest > 65535)
        return r.damaged("valeur maximale absente ou hors de 1 à 65535"), r.result();
    return r.accept(size);
}

// ---------------------------------------------------------------------------------------
// PCX: the decoder reads each line's planes into a buffer of the header's line length and
// then takes `width` bytes of each plane from it.

PictureVerdict pcx(const Bytes& b)
{
    Reading r(PictureFormat::Pcx);
    if (!b.has(0, 128))
        return r.damaged("en-tête coupé"), r.result();
    const int64_t xMin = b.le16(4), yMin = b.le16(6), xMax = b.le16(8), yMax = b.le16(10);
    const PictureSize size{xMax - xMin + 1, yMax - yMin + 1};
    const uint32_t version = b.u8(1), bits = b.u8(3), planes = b.u8(65);
    const int64_t lineBytes = b.le16(66);
    if (version < 5 || bits != 8 || (planes != 1 && planes != 3))
        return r.damaged("version " + std::to_string(version) + ", " + std::to_string(planes) + " plans de " +
                         std::to_string(bits) + " bits, que le décodeur ne lit pas"),
               r.result();
    if (!r.image(size.width, size.height))
        return r.result();
    if (lineBytes < size.width)
        return r.damaged("lignes de " + std::to_string(lineBytes) + " octets pour " + std::to_string(size.width) +
                         " pixels"),
               r.result();
    return r.accept(size);
}

// ---------------------------------------------------------------------------------------
// IFF ILBM: chunks inside one FORM up to the BODY, where the decoder stops. It divides by
// the planes and the line length, starts each line of a 24-bit or HAM8 picture from the
// first palette entry whether there is a palette or not, unpacks a compressed BODY trusting
// its run codes to stay within the file, and writes the header's transparent colour into
// the palette at that index, however large.

// Whether unpacking the BODY at [at, at + length) into `room` bytes reads only bytes of the
// file and fills the room.
bool iffRunsStayInFile(const Bytes& b, size_t at, int64_t length, int64_t room)
{
    const size_t end = b.s.size();
    while (length > 0 && room > 0) {
        if (at >= end)
            return false;
        const uint32_t code = b.u8(at++);
        if (code < 0x80) {
            const int64_t n = code + 1;
            if (length > n && room >= n) {
                if (n > int64_t(end - at))
                    return false;
                at += size_t(n);
                length -= n + 1;
                room -= n;
            } else {
                length = 0;
            }
        } else if (code > 0x80) {
            const int64_t n = 0x81 - (code & 0x7F);
            if (room >= n) {
                if (at >= end)
                    return false;
                ++at;
                length -= 2;
                room -= n;
            } else {
                length = 0;
            }
        }
        // 0x80 consumes its byte but not the length: the unpacker reads on.
    }
    // What the runs leave unfilled, the decoder takes as it finds it.
    return room <= 0;
}

PictureVerdict iff(const Bytes& b)
{
    Reading r(PictureFormat::Iff);
    if (!b.has(0, 12) || !b.at(8, "ILBM"))
        return r.damaged("en-tête coupé ou autre chose qu'une image ILBM"), r.result();
    size_t pos = 12;
    bool header = false;
    int64_t colours = 0, transparent = 0;
    uint32_t planes = 0, compression = 0, viewModes = 0;
    PictureSize size;
    while (b.has(pos, 8)) {
        const std::string_view id = b.s.substr(pos, 4);
        const uint64_t length = (uint64_t{b.be32(pos + 4)} + 1) & ~uint64_t{1};
        const size_t data = pos + 8;
        if (length > b.s.size() - data)
            return r.damaged("bloc \"" + std::string(id) + "\" au-delà de la fin du fichier"), r.result();
        if (id == "BMHD") {
            if (length < 20 || header)
                return r.damaged("en-tête BMHD incorrect"), r.result();
            size = {b.be16(data), b.be16(data + 2)};
            planes = b.u8(data + 8);
            compression = b.u8(data + 10);
            transparent = b.be16(data + 12);
            if (!r.image(size.width, size.height))
                return r.result();
            if (planes == 0 || (planes > 8 && planes != 24))
                return r.damaged(std::to_string(planes) + " plans"), r.result();
            header = true;
        } else if (id == "CMAP") {
            colours = int64_t(length / 3);
        } else if (id == "CAMG" && length >= 4) {
            viewModes = b.be32(data);
        } else if (id == "BODY") {
            if (!header)
                return r.damaged("données avant l'en-tête BMHD"), r.result();
            if ((planes == 24 || planes == 8) && colours < 1)
                return r.damaged(std::to_string(planes) + " plans sans palette"), r.result();
            // The palette the decoder ends with: widened to what the planes can name, but
            // for 24-bit and HAM8 pictures, which keep the file's.
            const bool ham8 = planes == 8 && (viewModes & 0x800), special = planes > 5 && planes < 8 && viewModes != 0;
            int64_t palette = colours;
            if (planes != 24 && !ham8)
                palette = std::max(colours, special && (viewModes & 0x80)    ? int64_t{64}
                                            : special && (viewModes & 0x800) ? int64_t{16}
                                                                             : int64_t{1} << planes);
            if (transparent >= palette)
                return r.damaged("couleur transparente " + std::to_string(transparent) + " hors d'une palette de " +
                                 std::to_string(palette)),
                       r.result();
            const int64_t room = ((size.width + 15) >> 4 << 1) * size.height * planes;
            if (compression == 1 && !iffRunsStayInFile(b, data, int64_t(length), room))
                return r.damaged("données compressées qui dépassent la fin du fichier ou ne remplissent pas l'image"),
                       r.result();
            return r.accept(size);
        }
        pos = data + size_t(length);
    }
    return r.damaged("en-tête BMHD ou données absents"), r.result();
}

// ---------------------------------------------------------------------------------------
// TGA: no signature; the header's sides less the origin give the size.

PictureVerdict tga(const Bytes& b)
{
    Reading r(PictureFormat::Tga);
    if (!b.has(0, 18))
        return r.damaged("en-tête coupé"), r.result();
    const PictureSize size{int64_t{b.le16(12)} - b.le16(8), int64_t{b.le16(14)} - b.le16(10)};
    if (!r.image(size.width, size.height))
        return r.result();
    // A colour-mapped picture without a colour map has its colours looked up in no palette.
    const uint32_t colourType = b.u8(1), imageType = b.u8(2);
    if ((imageType == 1 || imageType == 9) && colourType != 1)
        return r.damaged("image à palette sans palette"), r.result();
    return r.accept(size);
}

bool isTga(const Bytes& b)
{
    // The toolkit reads the 18 header bytes without looking whether they came: a shorter
    // file is taken for one as far as its bytes go.
    const auto byteOr = [&](size_t at, uint32_t missing) { return b.has(at, 1) ? b.u8(at) : missing; };
    const uint32_t colourType = byteOr(1, 0), imageType = byteOr(2, 1), bits = byteOr(16, 8);
    return colourType <= 1 && imageType != 0 && imageType != 32 && imageType != 33 &&
           (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// ---------------------------------------------------------------------------------------
// XPM: C text whose first string gives the size, the colour count and the characters per
// pixel; the decoder indexes its strings by those numbers.

constexpr int64_t kMaxXpmCharsPerPixel = 16;

PictureVerdict xpm(const Bytes& b)
{
    Reading r(PictureFormat::Xpm);
    std::vector<std::string_view> strings;
    size_t pos = 9;
    while (pos < b.s.size()) {
        if (b.at(pos, "/*")) {
            const size_t close = b.s.find("*/", pos + 2);
            pos = close == std::string_view::npos ? b.s.size() : close + 2;
        } else if (b.s[pos] == '"') {
            const size_t close = b.s.find('"', pos + 1);
            if (close == std::string_view::npos)
                return r.damaged("chaîne non terminée"), r.result();
            strings.push_back(b.s.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else {
            ++pos;
        }
    }
    if (strings.empty())
        return r.damaged("valeurs absentes"), r.result();
    const Bytes values{strings[0]};
    size_t at = 0;
    int64_t width = 0, height = 0, colours = 0, chars = 0;
    if (!pnmNumber(values, at, width) || !pnmNumber(values, at, height) || !pnmNumber(values, at, colours) ||
        !pnmNumber(values, at, chars))
        return r.damaged("valeurs illisibles"), r.result();
    if (!r.image(width, height))
        return r.result();
    if (chars < 1 || chars > kMaxXpmCharsPerPixel || colours < 1)
        return r.damaged(std::to_string(colours) + " couleurs de " + std::to_string(chars) + " caractères"), r.result();
    if (int64_t(strings.size()) < 1 + colours + height)
        return r.damaged(std::to_string(strings.size()) + " chaînes pour " + std::to_string(colours) +
                         " couleurs et " + std::to_string(height) + " lignes"),
               r.result();
    for (int64_t c = 1; c <= colours; ++c)
        if (int64_t(strings[size_t(c)].size()) < chars)
            return r.damaged("couleur " + std::to_string(c) + " trop courte"), r.result();
    for (int64_t y = 0; y < height; ++y)
        if (int64_t(strings[size_t(1 + colours + y)].size()) < width * chars)
            return r.damaged("ligne " + std::to_string(y + 1) + " trop courte"), r.result();
    return r.accept({width, height});
}

// ---------------------------------------------------------------------------------------

struct Handler {
    PictureFormat format;
    bool (*takes)(const Bytes&);
    PictureVerdict (*read)(const Bytes&);
};

const Handler kHandlers[] = {
    {PictureFormat::Bmp, [](const Bytes& b) { return b.at(0, "BM"); }, bmp},
    {PictureFormat::Png, [](const Bytes& b) { return b.at(0, "\x89PNG"); }, png},
    {PictureFormat::Jpeg, [](const Bytes& b) { return b.at(0, "\xFF\xD8"); }, jpeg},
    {PictureFormat::Tiff, [](const Bytes& b) { return b.at(0, "II") || b.at(0, "MM"); }, tiff},
    {PictureFormat::Gif, [](const Bytes& b) { return b.at(0, "GIF"); }, gif},
    {PictureFormat::Pnm, isPnmMagic, pnm},
    {PictureFormat::Pcx, [](const Bytes& b) { return b.has(0, 1) && b.u8(0) == 10; }, pcx},
    {PictureFormat::Iff, [](const Bytes& b) { return b.at(0, "FORM"); }, iff},
    {PictureFormat::Ico, [](const Bytes& b) { return b.has(0, 6) && b.le16(0) == 0 && b.le16(2) == 1 && b.le16(4) != 0; },
     [](const Bytes& b) { return icoOrCur(b, PictureFormat::Ico); }},
    {PictureFormat::Cur, [](const Bytes& b) { return b.has(0, 6) && b.le16(0) == 0 && b.le16(2) == 2 && b.le16(4) != 0; },
     [](const Bytes& b) { return icoOrCur(b, PictureFormat::Cur); }},
    {PictureFormat::Ani, [](const Bytes& b) { return b.at(0, "RIFF"); }, ani},
    {PictureFormat::Tga, isTga, tga},
    {PictureFormat::Xpm, [](const Bytes& b) { return b.at(0, "/* XPM */"); }, xpm},
};

}  // namespace

const char* pictureFormatName(PictureFormat format)
{
    static const char* const names[] = {"BMP", "PNG", "JPEG", "TIFF", "GIF", "PNM", "PCX",
                                        "IFF", "ICO", "CUR", "ANI", "TGA", "XPM"};
    return names[static_cast<int>(format)];
}

PictureVerdict checkPicture(std::string_view bytes)
{
    const Bytes b{bytes};
    PictureVerdict verdict;
    verdict.reason = "aucun format d'image reconnu";
    if (bytes.empty())
        return verdict;
    if (bytes.size() > kMaxPictureFileBytes) {
        verdict.refusal = GateRefusal::Damaged;
        verdict.reason = "fichier de plus de " + std::to_string(kMaxPictureFileBytes >> 20) + " Mio";
        return verdict;
    }
    // The toolkit tries its handlers in turn and falls to the next one when a decoder fails,
    // so every handler that would take the file must find it safe. A later one failing
    // only for a side of 0 is harmless: its decoder gives up before allocating.
    bool first = true;
    for (const Handler& handler : kHandlers) {
        if (!handler.takes(b))
            continue;
        const PictureVerdict found = handler.read(b);
        if (first)
            verdict = found;
        else if (!found.accepted() && found.refusal != GateRefusal::ZeroSide && verdict.accepted())
            verdict = found;
        first = false;
    }
    return verdict;
}

// Small picture files that make the toolkit's decoders corrupt memory or allocate hundreds of megabytes, for the programs' tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string littleEndian16(uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}

// A GIF89a with a two-colour table and one frame whose LZW data are a clear code and then
// 254 bytes of codes, far more pixels than any frame here holds.
inline std::string gifWithFrame(uint32_t screenW, uint32_t screenH, uint32_t frameW, uint32_t frameH, char codeSize)
{
    std::string data(1, '\xFF');
    data += '\x04';
    data += std::string(254, '\0');
    return "GIF89a" + littleEndian16(screenW) + littleEndian16(screenH) + std::string("\x80\0\0", 3) +
           std::string("\0\0\0\xFF\xFF\xFF", 6) + '\x2C' + littleEndian16(0) + littleEndian16(0) + littleEndian16(frameW) +
           littleEndian16(frameH) + '\0' + codeSize + data + '\0' + ';';
}

// One picture each: a frame of 300 x 0 (the decoder allocates 0 bytes and writes into them),
// one of 0 x 300 (a toolkit assert), an LZW code size of 12 (writes past the decoder's
// tables), a PNM of 17 bytes announcing 8000 x 8000, a TGA announcing 65535 x 65535.
inline std::array<std::string, 5> hostilePictures()
{
    std::string tga(18, '\0');
    tga[2] = 2;
    tga.replace(12, 4, littleEndian16(65535) + littleEndian16(65535));
    tga[16] = 24;
    return {gifWithFrame(300, 10, 300, 0, 2), gifWithFrame(10, 300, 0, 300, 2), gifWithFrame(16, 16, 16, 16, 12),
            "P6\n8000 8000\n255\n", tga};
}

}  // namespace testsupport

// The X screen's pixels as xwd gives them: the same picture of two processes' windows, grabbed afresh each time.
#pragma once

#include <wx/image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace screengrab {

inline uint32_t bigEndian32(const std::string& bytes, size_t offset)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

inline int shiftOf(uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The whole root window; an empty image when xwd fails or answers in a form not handled
// here (only ZPixmap of 24 or 32 bits a pixel, as Xvfb's 24-bit screens give).
inline wxImage grabRoot()
{
    // Through a file: a pipe's reads may be cut short by the signals of the toolkit's
    // child processes.
    char name[] = "/tmp/vestora-grab-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return wxImage();
    close(fd);
    std::string bytes;
    if (std::system((std::string("xwd -root -silent -out ") + name).c_str()) == 0) {
        std::ifstream in(name, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(name);
    if (bytes.size() < 100)
        return wxImage();
    const uint32_t headerSize = bigEndian32(bytes, 0);
    const uint32_t format = bigEndian32(bytes, 8);
    const int width = int(bigEndian32(bytes, 16)), height = int(bigEndian32(bytes, 20));
    const uint32_t byteOrder = bigEndian32(bytes, 28);
    const uint32_t bitsPerPixel = bigEndian32(bytes, 44);
    const uint32_t bytesPerLine = bigEndian32(bytes, 48);
    const uint32_t masks[3] = {bigEndian32(bytes, 56), bigEndian32(bytes, 60), bigEndian32(bytes, 64)};
    const uint32_t colours = bigEndian32(bytes, 76);
    const size_t data = size_t(headerSize) + size_t(colours) * 12;
    // Packed 24-bit pixels (lines may still be padded) or 32-bit ones.
    const size_t stride = bitsPerPixel / 8;
    if (format != 2 || width <= 0 || height <= 0 || (stride != 3 && stride != 4) ||
        data + size_t(bytesPerLine) * size_t(height) > bytes.size())
        return wxImage();
    wxImage image(width, height, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = data + size_t(y) * bytesPerLine + size_t(x) * stride;
            uint32_t v = 0;
            for (size_t i = 0; i < stride; ++i) {
                const uint32_t b = static_cast<unsigned char>(bytes[at + i]);
                v |= byteOrder == 0 ? b << (8 * i) : b << (8 * (stride - 1 - i));
            }
            for (int c = 0; c < 3; ++c)
                *out++ = static_cast<unsigned char>((v & masks[c]) >> shiftOf(masks[c]));
        }
    return image;
}

}  // namespace screengrab

// Fuzzes the skin file decoder: any bytes either decode into a consistent skin that
// survives a write-and-read round trip, or are refused.
#include "common/core/skin_format.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecodedSkin skin;
    if (!decodeSkinFile(std::string_view(reinterpret_cast<const char*>(data), size), skin))
        return 0;
    check(skinSizeAccepted(skin.width, skin.height));
    for (int i = 0; i < 3; ++i)
        check(skin.planes[size_t(i)] != nullptr);
    check((skin.hoverFlag > 0) == (skin.planes[kHoverPlane] != nullptr));

    const std::string again = compressZlib(encodeSkinContent(
        skin.width, skin.height, skin.planes[0].get(), skin.planes[1].get(), skin.planes[2].get(),
        skin.planes[3].get(), skin.geometry));
    DecodedSkin back;
    check(decodeSkinFile(again, back));
    const size_t n = size_t(skin.width) * size_t(skin.height) * 3;
    check(back.width == skin.width && back.height == skin.height);
    for (int i = 0; i < 4; ++i) {
        const bool present = skin.planes[size_t(i)] != nullptr;
        check(present == (back.planes[size_t(i)] != nullptr));
        if (present)
            check(std::memcmp(skin.planes[size_t(i)].get(), back.planes[size_t(i)].get(), n) == 0);
    }
    check(std::memcmp(&skin.geometry, &back.geometry, sizeof skin.geometry) == 0);
    return 0;
}

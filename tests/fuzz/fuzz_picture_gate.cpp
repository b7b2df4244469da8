// Fuzzes the picture gate: any bytes get a verdict without a read outside them, and what it
// accepts holds together (every image within the skin's bound, alone and together).
#include "common/core/picture_gate.h"
#include "common/core/skin_format.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PictureVerdict verdict = checkPicture(std::string_view(reinterpret_cast<const char*>(data), size));
    check(verdict.accepted() == verdict.reason.empty());
    if (!verdict.accepted())
        return 0;
    check(skinSizeAccepted(verdict.size.width, verdict.size.height));
    int64_t total = 0;
    for (const PictureSize& image : verdict.images) {
        check(skinSizeAccepted(image.width, image.height));
        total += image.width * image.height;
    }
    check(total <= kMaxSkinPixels);
    return 0;
}

// Finding buttons where two pictures differ: regions, noise, and which button gets which.
#include "creator/core/button_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

// Found by argument lookup: the record lives in the global namespace.
static bool operator==(const SkinRect& a, const SkinRect& b)
{
    return std::tie(a.x, a.y, a.width, a.height) == std::tie(b.x, b.y, b.width, b.height);
}

static std::ostream& operator<<(std::ostream& out, const SkinRect& r)
{
    return out << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height;
}

namespace {

// Two planes drawn from rows of text: '.' the same in both, any other letter differs.
struct Planes {
    int32_t width, height;
    std::vector<unsigned char> normal, other;
    explicit Planes(const std::vector<std::string>& rows)
        : width(int32_t(rows[0].size())), height(int32_t(rows.size())),
          normal(size_t(width * height * 3), 50), other(normal)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (rows[size_t(y)][size_t(x)] != '.')
                    other[size_t(3 * (y * width + x) + 2)] = 51;  // one channel by one step: exact difference
    }
};

const std::vector<std::string> kArt = {
    "..................",
    ".aaa.......bb.....",
    ".aaa.......bb.....",
    ".a.a.......bb.....",
    "............b.....",  // joined to the b block by a corner: 8-connected
    ".............b....",
    "..x...ccccc.......",  // x: three pixels of noise
    ".xx...c...c.......",
    "......ccccc.......",
};

}  // namespace

TEST(ButtonDetection, RegionsAreEightConnectedAndNoiseGoes)
{
    const Planes p(kArt);
    const auto regions = differenceRegions(p.normal.data(), p.other.data(), p.width, p.height);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].bounds, (SkinRect{6, 6, 5, 3}));  // c: 12 pixels, largest first
    EXPECT_EQ(regions[0].pixels, 12);
    // a and b have 8 pixels each: in reading order.
    EXPECT_EQ(regions[1].bounds, (SkinRect{1, 1, 3, 3}));
    EXPECT_EQ(regions[2].bounds, (SkinRect{11, 1, 3, 5}));  // b with its diagonal tail
}

TEST(ButtonDetection, RoughRectanglesSnapAndEmptyOnesAreFilled)
{
    const Planes p(kArt);
    // Button 0 drawn roughly over a, button 1 over both a and b, button 2 with no art under
    // it; 3 and 4 empty get the free regions, largest first.
    std::array<SkinRect, kSkinButtonCount> buttons{{{0, 0, 3, 3}, {3, 1, 9, 2}, {15, 7, 2, 2}, {}, {}}};
    std::array<bool, kSkinButtonCount> usable{true, true, true, false, false};
    const ButtonDetection d = detectButtons(p.normal.data(), p.other.data(), p.width, p.height, buttons, usable);
    ASSERT_TRUE(d.found[0]);
    EXPECT_EQ(*d.found[0], (SkinRect{1, 1, 3, 3}));
    ASSERT_TRUE(d.found[1]);
    EXPECT_EQ(*d.found[1], (SkinRect{1, 1, 13, 5})) << "the bounds of both regions it overlaps";
    EXPECT_FALSE(d.found[2]) << "left as it was";
    ASSERT_TRUE(d.found[3]);
    EXPECT_EQ(*d.found[3], (SkinRect{6, 6, 5, 3}));
    EXPECT_FALSE(d.found[4]) << "no region left for it";
    EXPECT_TRUE(d.leftover.empty());

    // With every button placed elsewhere the regions are left over, largest first.
    buttons = {{{0, 0, 1, 1}, {17, 0, 1, 1}, {17, 1, 1, 1}, {17, 2, 1, 1}, {17, 3, 1, 1}}};
    usable.fill(true);
    const ButtonDetection none = detectButtons(p.normal.data(), p.other.data(), p.width, p.height, buttons, usable);
    for (const auto& found : none.found)
        EXPECT_FALSE(found);
    ASSERT_EQ(none.leftover.size(), 3u);
    EXPECT_EQ(none.leftover[0].bounds, (SkinRect{6, 6, 5, 3}));

    // A rectangle far outside the picture or at extreme values overlaps nothing.
    buttons[0] = {2147483600, -2147483647, 2147483647, 2147483647};
    EXPECT_FALSE(detectButtons(p.normal.data(), p.other.data(), p.width, p.height, buttons, usable).found[0]);
}

TEST(ButtonDetection, IdenticalPicturesFindNothing)
{
    const Planes p({"....", "...."});
    std::array<SkinRect, kSkinButtonCount> buttons{};
    std::array<bool, kSkinButtonCount> usable{};
    const ButtonDetection d = detectButtons(p.normal.data(), p.normal.data(), p.width, p.height, buttons, usable);
    for (const auto& found : d.found)
        EXPECT_FALSE(found);
    EXPECT_TRUE(d.leftover.empty());
}

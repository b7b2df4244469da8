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

// Two state planes drawn from rows of text beside a normal one: '.' the same in all three,
// a lower-case letter differs in the hover plane, an upper-case one in the pressed plane.
struct Planes {
    int32_t width, height;
    std::vector<unsigned char> normal, hover, pressed;
    explicit Planes(const std::vector<std::string>& rows)
        : width(int32_t(rows[0].size())), height(int32_t(rows.size())),
          normal(size_t(width * height * 3), 50), hover(normal), pressed(normal)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const char c = rows[size_t(y)][size_t(x)];
                if (c != '.')  // one channel by one step: exact difference
                    (c >= 'a' && c <= 'z' ? hover : pressed)[size_t(3 * (y * width + x) + 2)] = 51;
            }
    }
    std::vector<unsigned char> differs() const
    {
        return differingPixels(normal.data(), {hover.data(), pressed.data()}, width, height);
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

using Buttons = std::array<SkinRect, kSkinButtonCount>;
using Usable = std::array<bool, kSkinButtonCount>;

}  // namespace

TEST(ButtonDetection, RegionsAreEightConnectedAndNoiseGoes)
{
    const Planes p(kArt);
    const auto regions = differenceRegions(p.differs(), p.width, p.height);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].bounds, (SkinRect{6, 6, 5, 3}));  // c: 12 pixels, largest first
    EXPECT_EQ(regions[0].pixels, 12);
    // a and b have 8 pixels each: in reading order.
    EXPECT_EQ(regions[1].bounds, (SkinRect{1, 1, 3, 3}));
    EXPECT_EQ(regions[2].bounds, (SkinRect{11, 1, 3, 5}));  // b with its diagonal tail
}

TEST(ButtonDetection, RectanglesOnArtSnapAndTheOtherRegionsAreCandidates)
{
    const Planes p(kArt);
    // Button 0 drawn roughly over a, button 1 over both a and b, button 2 with no art under
    // it; 3 and 4 empty are given nothing: c is offered instead.
    Buttons buttons{{{0, 0, 3, 3}, {3, 1, 9, 2}, {15, 7, 2, 2}, {}, {}}};
    Usable usable{true, true, true, false, false};
    const ButtonDetection d = detectButtons(p.differs(), p.width, p.height, buttons, usable);
    ASSERT_TRUE(d.found[0]);
    EXPECT_EQ(*d.found[0], (SkinRect{1, 1, 3, 3}));
    ASSERT_TRUE(d.found[1]);
    EXPECT_EQ(*d.found[1], (SkinRect{1, 1, 13, 5})) << "the bounds of both regions it overlaps";
    for (size_t b : {2u, 3u, 4u})
        EXPECT_FALSE(d.found[b]) << "button " << b << " left as it was";
    ASSERT_EQ(d.candidates.size(), 1u);
    EXPECT_EQ(d.candidates[0].bounds, (SkinRect{6, 6, 5, 3}));
    EXPECT_EQ(d.moreCandidates, 0);

    // With every button placed elsewhere every region is a candidate, largest first.
    buttons = {{{0, 0, 1, 1}, {17, 0, 1, 1}, {17, 1, 1, 1}, {17, 2, 1, 1}, {17, 3, 1, 1}}};
    usable.fill(true);
    const ButtonDetection none = detectButtons(p.differs(), p.width, p.height, buttons, usable);
    for (const auto& found : none.found)
        EXPECT_FALSE(found);
    ASSERT_EQ(none.candidates.size(), 3u);
    EXPECT_EQ(none.candidates[0].bounds, (SkinRect{6, 6, 5, 3}));
    EXPECT_EQ(none.candidates[1].bounds, (SkinRect{1, 1, 3, 3}));

    // A rectangle far outside the picture or at extreme values overlaps nothing.
    buttons[0] = {2147483600, -2147483647, 2147483647, 2147483647};
    EXPECT_FALSE(detectButtons(p.differs(), p.width, p.height, buttons, usable).found[0]);
}

TEST(ButtonDetection, PressedArtCountsWithTheHoverArt)
{
    // The pressed art shifted one pixel right and down from the hover art: the button spans both.
    const Planes p({
        "......",
        ".aa...",
        ".aAA..",
        "..AA..",
        "......",
    });
    const Buttons buttons{{{2, 2, 1, 1}, {}, {}, {}, {}}};
    const Usable usable{true, false, false, false, false};
    const ButtonDetection d = detectButtons(p.differs(), p.width, p.height, buttons, usable);
    ASSERT_TRUE(d.found[0]);
    EXPECT_EQ(*d.found[0], (SkinRect{1, 1, 3, 3}));

    // Either state alone, or a missing one, is read as given.
    EXPECT_EQ(differingPixels(p.normal.data(), {p.hover.data(), nullptr}, p.width, p.height),
              differingPixels(p.normal.data(), {p.hover.data()}, p.width, p.height));
    const auto pressedOnly = differingPixels(p.normal.data(), {p.pressed.data()}, p.width, p.height);
    EXPECT_EQ(differenceRegions(pressedOnly, p.width, p.height)[0].bounds, (SkinRect{2, 2, 2, 2}));
}

TEST(ButtonDetection, ManyRegionsAreCountedPastTheListedOnes)
{
    // Dithered art: 2 x 2 dots three pixels apart over 300 x 300, 10,000 regions of 4 pixels,
    // with one larger region (3 x 2) at the end of reading order.
    const int32_t side = 300;
    std::vector<unsigned char> differs(size_t(side * side), 0);
    for (int32_t y = 0; y < side; y += 3)
        for (int32_t x = 0; x < side; x += 3)
            for (int32_t d = 0; d < 4; ++d)
                differs[size_t((y + d / 2) * side + x + d % 2)] = 1;
    differs[size_t((side - 3) * side + side - 1)] = 1;
    differs[size_t((side - 2) * side + side - 1)] = 1;

    Buttons buttons{};
    Usable usable{};
    ButtonDetection d = detectButtons(differs, side, side, buttons, usable);
    ASSERT_EQ(d.candidates.size(), kMaxCandidates);
    EXPECT_EQ(d.moreCandidates, 10000 - int64_t(kMaxCandidates));
    EXPECT_EQ(d.candidates[0].bounds, (SkinRect{297, 297, 3, 2})) << "the largest first";
    EXPECT_EQ(d.candidates[1].bounds, (SkinRect{0, 0, 2, 2})) << "then equal sizes in reading order";
    EXPECT_EQ(d.candidates[2].bounds, (SkinRect{3, 0, 2, 2}));

    // One button over the whole art claims every region once.
    buttons[2] = {0, 0, side, side};
    usable[2] = true;
    d = detectButtons(differs, side, side, buttons, usable);
    ASSERT_TRUE(d.found[2]);
    EXPECT_EQ(*d.found[2], (SkinRect{0, 0, side, side - 1}));
    EXPECT_TRUE(d.candidates.empty());
    EXPECT_EQ(d.moreCandidates, 0);
}

TEST(ButtonDetection, IdenticalPicturesFindNothing)
{
    const Planes p({"....", "...."});
    const Buttons buttons{};
    const Usable usable{};
    const ButtonDetection d =
        detectButtons(differingPixels(p.normal.data(), {p.normal.data()}, p.width, p.height), p.width, p.height,
                      buttons, usable);
    for (const auto& found : d.found)
        EXPECT_FALSE(found);
    EXPECT_TRUE(d.candidates.empty());
    // A mark plane of the wrong size finds nothing rather than reading past it.
    EXPECT_TRUE(detectButtons(std::vector<unsigned char>(3), p.width, p.height, buttons, usable).candidates.empty());
}

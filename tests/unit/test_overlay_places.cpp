// The preview's overlay on the screen: clipping to the margin, marks for what lies beyond, labels apart; and the preview's place beside the form.
#include "creator/core/overlay_places.h"
#include "creator/core/preview_placement.h"

#include <gtest/gtest.h>

#include <tuple>

static bool operator==(const Rect64& a, const Rect64& b)
{
    return std::tie(a.x, a.y, a.width, a.height) == std::tie(b.x, b.y, b.width, b.height);
}

static std::ostream& operator<<(std::ostream& out, const Rect64& r)
{
    return out << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height;
}

namespace {

bool anyCover(const std::vector<Rect64>& boxes)
{
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].hasArea() && boxes[j].hasArea() && intersection(boxes[i], boxes[j]).hasArea())
                return true;
    return false;
}

}  // namespace

TEST(OverlayPlaces, RectanglesClippedToTheMarginOrMarked)
{
    const Rect64 world{0, 0, 200, 100};
    struct Case {
        const char* name;
        Rect64 view;
        Rect64 box;
        bool mark;
        int beyondX, beyondY;
    };
    const Case cases[] = {
        {"inside", {10, 10, 20, 20}, {10, 10, 20, 20}, false, 0, 0},
        {"past the left edge", {-30, 10, 40, 20}, {0, 10, 10, 20}, false, -1, 0},
        {"past the bottom edge", {10, 90, 20, 50}, {10, 90, 20, 10}, false, 0, 1},
        {"wider than the world", {-10, 10, 300, 5}, {0, 10, 200, 5}, false, 0, 0},
        {"wholly above", {50, -500, 20, 20}, {50, 0, 12, 12}, true, 0, -1},
        {"wholly right, low", {900, 95, 20, 20}, {188, 88, 12, 12}, true, 1, 0},
        {"far down and left", {-900, 4000, 5, 5}, {0, 88, 12, 12}, true, -1, 1},
        {"no area", {10, 10, 0, 20}, {0, 0, 0, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownRect shown = shownRect(c.view, world, 12);
        EXPECT_EQ(shown.box, c.box);
        EXPECT_EQ(shown.mark, c.mark);
        EXPECT_EQ(shown.beyondX, c.beyondX);
        EXPECT_EQ(shown.beyondY, c.beyondY);
    }
}

// The designer's case: "Réduction" right beside "Fermeture", and a stack of three at one
// corner; no label covers another, and a lone rectangle's label sits above its corner.
TEST(OverlayPlaces, LabelsNeverCoverEachOther)
{
    const std::vector<Rect64> owners = {
        {480, 10, 24, 24}, {456, 10, 24, 24}, {100, 100, 30, 30}, {100, 100, 30, 30}, {101, 101, 30, 30},
        {0, 0, 0, 0}, {300, 200, 400, 280}};
    const std::vector<Rect64> boxes = placeLabels(owners, 14, 16);
    ASSERT_EQ(boxes.size(), owners.size());
    EXPECT_FALSE(anyCover(boxes));
    EXPECT_EQ(boxes[0], (Rect64{480, -7, 14, 16}));
    EXPECT_EQ(boxes[6], (Rect64{300, 183, 14, 16}));
    EXPECT_FALSE(boxes[5].hasArea()) << "nothing shown, no label";
    // Many on one spot still find room.
    EXPECT_FALSE(anyCover(placeLabels(std::vector<Rect64>(8, Rect64{50, 50, 4, 4}), 14, 16)));
}

// A form centred on 1600 x 1000: the preview goes to the roomier side, shrunk to it;
// with no side roomy enough, it covers some of the form but never the button.
TEST(PreviewPlacement, BesideTheFormOrAtLeastOffItsButton)
{
    PreviewPlacement p;
    p.area = {0, 0, 1600, 1000};
    p.form = {450, 180, 700, 640};
    p.keepClear = {800, 760, 130, 34};
    p.wantedWidth = 900;
    p.wantedHeight = 560;
    p.minWidth = 400;
    p.minHeight = 300;
    p.gap = 8;
    EXPECT_EQ(placePreview(p), (Rect64{1158, 180, 442, 560})) << "right, shrunk to its room, level with the form";

    p.form = {300, 180, 700, 640};  // more room on the right
    EXPECT_EQ(placePreview(p), (Rect64{1008, 180, 592, 560}));
    p.form = {600, 180, 700, 640};  // more on the left, next to the form
    EXPECT_EQ(placePreview(p), (Rect64{0, 180, 592, 560}));
    p.form = {450, 0, 700, 400};  // below has the most
    EXPECT_EQ(placePreview(p), (Rect64{450, 408, 900, 560}));

    p.area = {0, 0, 1024, 768};
    p.form = {162, 84, 700, 600};
    p.keepClear = {500, 640, 130, 34};
    const Rect64 over = placePreview(p);
    EXPECT_EQ(over, (Rect64{0, 0, 400, 300})) << "a corner, covering the form least";
    // A field in that corner: another corner, where only the form's empty parts are covered.
    p.controls = {{170, 100, 300, 24}, {700, 640, 100, 30}};
    EXPECT_EQ(placePreview(p), (Rect64{0, 468, 400, 300}));
    p.controls.clear();
    EXPECT_FALSE(intersection(over, p.keepClear).hasArea()) << over;
    // The button where every corner would cover it: the preview goes beside the button.
    p.keepClear = {0, 0, 1024, 300};
    const Rect64 below = placePreview(p);
    EXPECT_FALSE(intersection(below, p.keepClear).hasArea()) << below;
    EXPECT_TRUE(below.x >= 0 && below.y >= 0 && below.right() <= 1024 && below.bottom() <= 768) << below;
}

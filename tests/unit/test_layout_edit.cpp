// The layout editor's arithmetic: what the pointer holds, drags, keys, zoom anchoring and the undo history.
#include "creator/core/grid_history.h"
#include "creator/core/layout_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>
#include <tuple>
#include <utility>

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

// Buttons 0 and 1 overlap (1 is drawn over 0); the report area lies under button 2.
SkinGeometry geometry()
{
    SkinGeometry g;
    g.buttons = {{{10, 10, 20, 20}, {25, 25, 20, 20}, {100, 100, 10, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    g.reportX = 90;
    g.reportY = 90;
    return g;
}

}  // namespace

TEST(LayoutEdit, HitTesting)
{
    const SkinGeometry g = geometry();
    struct Case {
        const char* name;
        int selected;
        double x, y;
        int index;
        LayoutPart part;
    };
    const Case cases[] = {
        {"nothing there", -1, 5, 5, -1, LayoutPart::None},
        {"inside a button", -1, 12, 12, 0, LayoutPart::Inside},
        {"the last drawn wins", -1, 27, 27, 1, LayoutPart::Inside},
        {"right edge is outside", -1, 30, 12, -1, LayoutPart::None},
        {"a button over the report area", -1, 105, 105, 2, LayoutPart::Inside},
        {"the report area", -1, 300, 200, kReportIndex, LayoutPart::Inside},
        {"selected corner", 0, 10.5, 9.5, 0, LayoutPart::TopLeft},
        {"selected bottom right", 0, 31, 31, 0, LayoutPart::BottomRight},
        {"selected edge middle", 0, 20, 30, 0, LayoutPart::Bottom},
        {"selected right middle", 0, 30, 20, 0, LayoutPart::Right},
        {"handles only for the selected", 1, 10, 10, 0, LayoutPart::Inside},
        {"handle reach is honoured", 0, 7.5, 7.5, -1, LayoutPart::None},
        {"report area has no handles", kReportIndex, 90, 90, kReportIndex, LayoutPart::Inside},
        {"the selected one under another", 0, 27, 27, 0, LayoutPart::Inside},
        {"the selected report area under a button", kReportIndex, 105, 105, kReportIndex, LayoutPart::Inside},
        {"outside the selected, the top one", 0, 40, 40, 1, LayoutPart::Inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutHit hit = layoutHitAt(g, c.selected, c.x, c.y, 2.0);
        EXPECT_EQ(hit.index, c.index);
        EXPECT_EQ(hit.part, c.part);
    }
    // The reach is in skin pixels: a zoomed view passes a smaller one.
    EXPECT_EQ(layoutHitAt(g, 0, 11.5, 11.5, 0.5).part, LayoutPart::Inside);
}

// The stack under a point, topmost first, as Alt+click and Tab walk it.
TEST(LayoutEdit, RectanglesUnderAPoint)
{
    const SkinGeometry g = geometry();
    EXPECT_EQ(layoutRectsAt(g, 27, 27), (std::vector<int>{1, 0}));
    EXPECT_EQ(layoutRectsAt(g, 105, 105), (std::vector<int>{2, kReportIndex}));
    EXPECT_EQ(layoutRectsAt(g, 5, 5), std::vector<int>{});
}

// A drawn rectangle takes both the pixel pressed and the pixel released, whichever way
// the pointer went.
TEST(LayoutEdit, SpannedRectangles)
{
    EXPECT_EQ(spannedRect(10, 20, 13, 24), (SkinRect{10, 20, 4, 5}));
    EXPECT_EQ(spannedRect(13, 24, 10, 20), (SkinRect{10, 20, 4, 5}));
    EXPECT_EQ(spannedRect(5, 5, 5, 5), (SkinRect{5, 5, 1, 1}));
    EXPECT_EQ(spannedRect(-3, 2, 1, -2), (SkinRect{-3, -2, 5, 5}));
}

TEST(LayoutEdit, DragsMoveAndResize)
{
    const SkinRect r{10, 20, 30, 40};
    struct Case {
        const char* name;
        LayoutPart part;
        int64_t dx, dy;
        SkinRect expected;
    };
    const Case cases[] = {
        {"move", LayoutPart::Inside, -15, 7, {-5, 27, 30, 40}},
        {"right edge", LayoutPart::Right, 5, 99, {10, 20, 35, 40}},
        {"left edge keeps the right one", LayoutPart::Left, 4, 0, {14, 20, 26, 40}},
        {"top left corner", LayoutPart::TopLeft, -3, -2, {7, 18, 33, 42}},
        {"bottom right corner", LayoutPart::BottomRight, 1, 2, {10, 20, 31, 42}},
        {"bottom edge", LayoutPart::Bottom, 50, -10, {10, 20, 30, 30}},
        {"left onto the right edge keeps its last pixel", LayoutPart::Left, 30, 0, {39, 20, 1, 40}},
        {"left past the right edge turns over", LayoutPart::Left, 100, 0, {39, 20, 71, 40}},
        {"bottom past the top turns over", LayoutPart::Bottom, 0, -100, {10, -40, 30, 61}},
        {"top left past everything", LayoutPart::TopLeft, 500, 500, {39, 59, 471, 461}},
        {"nothing held", LayoutPart::None, 3, 3, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draggedRect(r, c.part, c.dx, c.dy), c.expected);
    }
    // A 1 x 1 rectangle grows whichever way it is pulled, by any of its coinciding handles.
    const SkinRect dot{10, 10, 1, 1};
    const struct {
        LayoutPart part;
        int64_t dx, dy;
        SkinRect expected;
    } dots[] = {
        {LayoutPart::TopLeft, 5, 5, {10, 10, 5, 5}},   {LayoutPart::TopLeft, -5, -5, {5, 5, 6, 6}},
        {LayoutPart::TopLeft, 5, -5, {10, 5, 5, 6}},   {LayoutPart::BottomRight, -5, -5, {6, 6, 5, 5}},
        {LayoutPart::BottomRight, 4, 0, {10, 10, 5, 1}}, {LayoutPart::Left, 3, 0, {10, 10, 3, 1}},
    };
    for (const auto& d : dots)
        EXPECT_EQ(draggedRect(dot, d.part, d.dx, d.dy), d.expected) << int(d.part) << ' ' << d.dx << ',' << d.dy;

    // Typed values near the int32 limits never wrap.
    const int32_t max = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(draggedRect({max - 1, 0, 10, 10}, LayoutPart::Inside, 5, 0), (SkinRect{max, 0, 10, 10}));
    EXPECT_EQ(draggedRect({0, 0, max, 10}, LayoutPart::Right, 5, 0), (SkinRect{0, 0, max, 10}));
    EXPECT_EQ(draggedRect({-5, 0, max, 10}, LayoutPart::Left, -10, 0).x, -15);
}

TEST(LayoutEdit, KeysMoveOrResizeTheSelection)
{
    const SkinRect r{10, 20, 30, 40};
    EXPECT_EQ(nudgedRect(r, 0, 1, 0, false), (SkinRect{11, 20, 30, 40}));
    EXPECT_EQ(nudgedRect(r, 0, 0, -10, false), (SkinRect{10, 10, 30, 40}));
    EXPECT_EQ(nudgedRect(r, 0, -1, 0, true), (SkinRect{10, 20, 29, 40}));
    EXPECT_EQ(nudgedRect(r, 0, 0, 10, true), (SkinRect{10, 20, 30, 50}));
    EXPECT_EQ(nudgedRect({0, 0, 1, 1}, 0, -10, -10, true), (SkinRect{0, 0, 1, 1})) << "keys do not turn it over";
    // An empty row's first resize: the same square whichever arrow comes first.
    for (const auto& [dx, dy] : {std::pair{10, 0}, std::pair{0, 10}, std::pair{-10, 0}, std::pair{0, -10}})
        EXPECT_EQ(nudgedRect({7, 8, 0, 0}, 1, dx, dy, true), (SkinRect{7, 8, 10, 10})) << dx << ',' << dy;
    EXPECT_EQ(nudgedRect({7, 8, 0, 0}, 1, 0, 1, true), (SkinRect{7, 8, 1, 1}));
    EXPECT_EQ(nudgedRect({7, 8, 12, 0}, 1, 1, 0, true), (SkinRect{7, 8, 1, 1})) << "no area: started again";
    // The report area's size is the format's: only moved.
    const SkinRect report{0, 0, kReportWidth, kReportHeight};
    EXPECT_EQ(nudgedRect(report, kReportIndex, 1, 0, true), report);
    EXPECT_EQ(nudgedRect(report, kReportIndex, 1, 0, false).x, 1);
}

TEST(LayoutEdit, GridKeepsTheOtherFieldsAsTyped)
{
    std::array<std::string, kGridFieldCount> grid;
    grid.fill("abc");
    const auto buttons = gridWithRect(grid, 1, {1, -2, 3, 4});
    EXPECT_EQ(buttons[3], "abc");
    EXPECT_EQ(buttons[4], "1");
    EXPECT_EQ(buttons[5], "-2");
    EXPECT_EQ(buttons[7], "4");
    EXPECT_EQ(buttons[8], "abc");
    const auto report = gridWithRect(grid, kReportIndex, {7, 8, 400, 280});
    EXPECT_EQ(report[20], "7");
    EXPECT_EQ(report[21], "8");
    EXPECT_EQ(report[19], "abc");
    // A report rectangle written back into the geometry keeps its fixed size out of it.
    const SkinGeometry g = withLayoutRect(SkinGeometry{}, kReportIndex, {5, 6, 1, 1});
    EXPECT_EQ(layoutRect(g, kReportIndex), (SkinRect{5, 6, kReportWidth, kReportHeight}));
}

TEST(LayoutEdit, ZoomMapping)
{
    const std::tuple<int64_t, int, int64_t> pixels[] = {{0, 1, 0}, {7, 1, 7}, {7, 4, 1}, {8, 4, 2}, {-1, 4, -1}, {-4, 4, -1}, {-5, 4, -2}};
    for (const auto& [view, zoom, skin] : pixels)
        EXPECT_EQ(skinPixelAt(view, zoom), skin) << view << " at " << zoom;

    // The pixel under the pointer stays under it, at every pair of zooms.
    for (int from = kMinZoom; from <= kMaxZoom; ++from)
        for (int to = kMinZoom; to <= kMaxZoom; ++to) {
            const int64_t scroll = 1037 * from, pointer = 123;
            const int64_t before = skinPixelAt(scroll + pointer, from);
            const int64_t after = skinPixelAt(scrollKeepingPoint(scroll, pointer, from, to) + pointer, to);
            EXPECT_EQ(after, before) << from << " to " << to;
        }
    // Near the origin the view cannot scroll further back.
    EXPECT_EQ(scrollKeepingPoint(0, 100, 4, 1), 0);
}

TEST(GridHistory, UndoRedoAndLimits)
{
    GridTexts a{}, b{}, c{};
    b[0] = "1";
    c[0] = "2";
    GridHistory history;
    history.Reset(a);
    EXPECT_FALSE(history.Undo());
    EXPECT_FALSE(history.Record(a)) << "an unchanged state is no step";
    EXPECT_TRUE(history.Record(b));
    EXPECT_TRUE(history.Record(c));
    EXPECT_EQ(history.Undo(), b);
    EXPECT_EQ(history.Undo(), a);
    EXPECT_FALSE(history.Undo());
    EXPECT_EQ(history.Redo(), b);
    // A new change after an undo drops what could be redone.
    history.Record(a);
    EXPECT_FALSE(history.Redo());
    EXPECT_EQ(history.Undo(), b);

    // Well over a hundred steps can be walked back, the oldest forgotten past the limit.
    history.Reset(a);
    for (int i = 1; i <= int(GridHistory::kSteps) + 50; ++i) {
        GridTexts s{};
        s[5] = std::to_string(i);
        history.Record(s);
    }
    EXPECT_EQ(history.UndoSteps(), GridHistory::kSteps);
    EXPECT_GE(GridHistory::kSteps, 100u);
    std::optional<GridTexts> last;
    for (size_t i = 0; i < GridHistory::kSteps; ++i)
        last = history.Undo();
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)[5], "50");
    history.Reset(c);
    EXPECT_FALSE(history.Undo());
    EXPECT_EQ(history.Current(), c);
}

TEST(GridHistory, ArrowRunsAlongOneAxisAreOneStep)
{
    GridHistory history;
    GridTexts state{};
    history.Reset(state);
    // Presses as the preview reports them: rectangle, dx, dy, resize; a 0 rectangle is a
    // typed field or a drag, which is never merged.
    struct Press {
        int index, dx, dy;
        bool resize;
    };
    const Press presses[] = {
        {0, 1, 0, false}, {0, 1, 0, false}, {0, -1, 0, false},  // one run, back and forth on x
        {0, 0, 1, false}, {0, 0, 10, false},                     // y: a new step
        {0, 1, 0, true},  {0, 1, 0, true},                       // a resize: a new step
        {1, 1, 0, false},                                        // another rectangle: a new step
        {-1, 0, 0, false},                                       // a typed field ends the run
        {1, 1, 0, false}, {1, 1, 0, false},
    };
    std::vector<GridTexts> steps{state};
    int last = -2;
    for (const Press& p : presses) {
        state[size_t(std::max(p.index, 0))] += "+";
        const int merge = p.index < 0 ? 0 : nudgeMergeKey(p.index, p.dx, p.dy, p.resize);
        EXPECT_TRUE(history.Record(state, merge));
        if (merge == 0 || merge != last)
            steps.push_back(state);
        else
            steps.back() = state;
        last = merge;
    }
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(history.UndoSteps(), steps.size() - 1);
    for (size_t i = steps.size() - 1; i > 0; --i)
        EXPECT_EQ(history.Undo(), steps[i - 1]) << "undo " << steps.size() - i;

    // After an undo the same key starts a new step: the redo is gone, the undone one kept.
    history.Reset(GridTexts{});
    GridTexts a{}, b{}, c{};
    a[0] = "a";
    b[0] = "b";
    c[0] = "c";
    const int right = nudgeMergeKey(2, 1, 0, false);
    history.Record(a, right);
    history.Record(b, right);
    EXPECT_EQ(history.Undo(), GridTexts{});
    history.Record(c, right);
    EXPECT_FALSE(history.Redo());
    EXPECT_EQ(history.Undo(), GridTexts{});

    // A long keyboard layout leaves its first state within reach.
    history.Reset(GridTexts{});
    GridTexts layout{};
    for (int press = 0; press < 300; ++press) {
        const int button = press / 60, kind = press % 60;
        layout[size_t(4 * button + kind / 20)] = std::to_string(press);
        history.Record(layout, nudgeMergeKey(button, kind < 20 ? 1 : 0, kind < 20 ? 0 : 1, kind >= 40));
    }
    EXPECT_EQ(history.UndoSteps(), 15u) << "three runs on each of five buttons";
    while (history.Undo()) {
    }
    EXPECT_EQ(history.Current(), GridTexts{});

    EXPECT_EQ(nudgeMergeKey(0, 1, 1, false), 0) << "no axis";
    EXPECT_NE(nudgeMergeKey(kReportIndex, 1, 0, false), nudgeMergeKey(kReportIndex - 1, 1, 0, false));
}

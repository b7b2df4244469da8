// Laying a skin out on the preview with real pointer and key events: drags, handles, keys, zoom, undo, detection, placement.
#include "creator/skin_preview.h"
#include "fixtures.h"
#include "screen_grab.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cstdlib>

using namespace fixtures;

namespace {

// A 520 x 360 skin drawn from scratch: every normal pixel its own colour, and the hover and
// pressed pictures differing from it exactly on five squares of art.
constexpr int kWidth = 520, kHeight = 360;
const SkinRect kArt[5] = {{480, 10, 24, 24}, {450, 10, 24, 24}, {10, 10, 30, 30}, {50, 10, 30, 30}, {90, 10, 30, 30}};

bool onArt(int x, int y)
{
    for (const SkinRect& r : kArt)
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return true;
    return false;
}

Rgb normalPixel(int x, int y)
{
    return Rgb{byte(x * 7), byte(y * 5), byte(x + y)};
}

struct Editor {
    ScratchFolder folder;
    Form form;
    SkinPreviewFrame* preview = nullptr;
    SkinCanvas* canvas = nullptr;
    wxUIActionSimulator sim;

    // `rects`: the five buttons as typed before the preview opens; the report area at 100, 60.
    explicit Editor(const std::array<SkinRect, 5>& rects, bool showForm = false) : form(showForm)
    {
        const Picture mask{kWidth, kHeight, [](int, int) { return Rgb{0, 0, 0}; }};
        const Picture normal{kWidth, kHeight, normalPixel};
        const Picture hover{kWidth, kHeight, [](int x, int y) { return onArt(x, y) ? Rgb{250, 20, 20} : normalPixel(x, y); }};
        const Picture active{kWidth, kHeight, [](int x, int y) { return onArt(x, y) ? Rgb{20, 250, 20} : normalPixel(x, y); }};
        form->maskPathText->SetValue(wx(mask.save(folder / "m.png", wxBITMAP_TYPE_PNG)));
        form->normalPathText->SetValue(wx(normal.save(folder / "n.png", wxBITMAP_TYPE_PNG)));
        form->activePathText->SetValue(wx(active.save(folder / "a.png", wxBITMAP_TYPE_PNG)));
        form->hoverPathText->SetValue(wx(hover.save(folder / "h.png", wxBITMAP_TYPE_PNG)));
        form->skinPathText->SetValue(wx(folder / "Neuve.hab"));
        SkinGeometry g;
        for (size_t i = 0; i < 5; ++i)
            g.buttons[i] = rects[i];
        g.reportX = 100;
        g.reportY = 60;
        form.setGeometry(g);
        form.press(ID_PREVIEW);
        preview = form->GetPreview();
        if (!preview)
            return;
        canvas = preview->canvas;
        if (!showForm) {
            preview->FitToSkin();
            preview->Move(0, 0);
        }
        preview->Raise();
        yieldUntil([&] { return preview->IsShownOnScreen() && canvas->HasSkin(); });
        // Nothing of the form's typing is left to come.
        yieldUntil([&] { return false; }, 2 * kTypingPauseMs);
    }

    // The screen point of a skin pixel's top-left corner as the canvas shows it now.
    wxPoint screenOf(int x, int y) const
    {
        return canvas->ClientToScreen(canvas->ClientOfSkin(wxPoint(x, y)));
    }
    // The skin pixel under a screen point.
    wxPoint pixelAt(const wxPoint& screen) const { return canvas->SkinPixel(canvas->ScreenToClient(screen)); }
    std::string status() const { return u8(preview->statusLine->GetLabel()); }
    // Moves the pointer and waits until the canvas has seen it there.
    bool moveTo(int x, int y)
    {
        sim.MouseMove(screenOf(x, y));
        const std::string seen = "Pointeur : " + std::to_string(x) + ", " + std::to_string(y);
        return yieldUntil([&] { return status().find(seen) != std::string::npos; });
    }
    bool drag(wxPoint from, wxPoint to)
    {
        if (!moveTo(from.x, from.y))
            return false;
        sim.MouseDown();
        wxYield();
        // Through a point on the way, as a hand moves.
        if (!moveTo((from.x + to.x) / 2, (from.y + to.y) / 2) || !moveTo(to.x, to.y))
            return false;
        sim.MouseUp();
        wxYield();
        return true;
    }
    SkinRect row(int r) const
    {
        int v[4] = {};
        for (int c = 0; c < (r == 5 ? 2 : 4); ++c)
            v[c] = std::stoi(u8(form.grid(c, r)->GetValue()));
        return {v[0], v[1], v[2], v[3]};
    }
    bool rowIs(int r, SkinRect want, int ms = 3000) const
    {
        return yieldUntil([&] {
            const SkinRect got = row(r);
            return got.x == want.x && got.y == want.y && (r == 5 || (got.width == want.width && got.height == want.height));
        }, ms);
    }
    void focusCanvas()
    {
        preview->Raise();
        canvas->SetFocus();
        yieldUntil([&] { return wxWindow::FindFocus() == canvas; });
    }
    void key(int keycode, int modifiers = wxMOD_NONE)
    {
        sim.Char(keycode, modifiers);
        wxYield();
    }
};

std::string text(const SkinRect& r)
{
    return std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " × " +
           std::to_string(r.height);
}

const std::array<SkinRect, 5> kRough = {{{478, 12, 20, 20}, {450, 10, 24, 24}, {12, 13, 20, 20}, {50, 10, 30, 30}, {90, 10, 30, 30}}};

}  // namespace

// A drag moves by exactly the pointer's travel, a corner handle resizes, and the form's
// fields follow; Ctrl+Z and the two redo keys walk the steps.
TEST(LayoutEditor, DragMovesAndResizesAndUndoes)
{
    Editor e(kRough);
    ASSERT_NE(e.canvas, nullptr);
    EXPECT_EQ(e.canvas->Mode(), PreviewMode::Layout) << "layout is the default";
    EXPECT_EQ(e.canvas->Zoom(), 1);

    ASSERT_TRUE(e.drag({20, 20}, {27, 25}));
    EXPECT_TRUE(e.rowIs(2, {19, 18, 20, 20})) << text(e.row(2));
    EXPECT_EQ(e.canvas->Selected(), 2);
    EXPECT_NE(e.status().find("Réglages : 19, 18, 20 × 20"), std::string::npos) << e.status();

    // The bottom-right handle sits on the corner past the last pixel.
    ASSERT_TRUE(e.drag({39, 38}, {43, 41}));
    EXPECT_TRUE(e.rowIs(2, {19, 18, 24, 23})) << text(e.row(2));
    // Dragged past the opposite corner, it turns over, keeping the pixels beside that corner.
    ASSERT_TRUE(e.drag({43, 41}, {5, 5}));
    EXPECT_TRUE(e.rowIs(2, {5, 5, 15, 14})) << text(e.row(2));

    e.focusCanvas();
    e.key('z', wxMOD_CONTROL);
    EXPECT_TRUE(e.rowIs(2, {19, 18, 24, 23})) << text(e.row(2));
    e.key('z', wxMOD_CONTROL);
    EXPECT_TRUE(e.rowIs(2, {19, 18, 20, 20})) << text(e.row(2));
    e.key('z', wxMOD_CONTROL);
    EXPECT_TRUE(e.rowIs(2, {12, 13, 20, 20})) << text(e.row(2));
    e.key('y', wxMOD_CONTROL);
    EXPECT_TRUE(e.rowIs(2, {19, 18, 20, 20})) << text(e.row(2));
    e.key('z', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_TRUE(e.rowIs(2, {19, 18, 24, 23})) << text(e.row(2));
    // The preview follows the fields: its outline is where they say.
    EXPECT_EQ(layoutRect(geometryOfGrid(e.form->CollectGrid()), 2).width, 24);

    // The report area only moves: its edges have no handles.
    ASSERT_TRUE(e.drag({300, 200}, {290, 195}));
    EXPECT_TRUE(e.rowIs(5, {90, 55, 0, 0})) << text(e.row(5));
    EXPECT_EQ(u8(e.form.grid(2, 5)->GetValue()), "400");
}

TEST(LayoutEditor, KeysMoveAndResizeTheSelection)
{
    Editor e(kRough);
    ASSERT_NE(e.canvas, nullptr);
    ASSERT_TRUE(e.drag({20, 20}, {20, 20}));  // a click selects without moving
    ASSERT_EQ(e.canvas->Selected(), 2);
    EXPECT_TRUE(e.rowIs(2, {12, 13, 20, 20}));
    e.focusCanvas();
    const struct {
        const char* name;
        int key, modifiers;
        SkinRect expected;
    } cases[] = {
        {"right", WXK_RIGHT, wxMOD_NONE, {13, 13, 20, 20}},
        {"up", WXK_UP, wxMOD_NONE, {13, 12, 20, 20}},
        {"shift down", WXK_DOWN, wxMOD_SHIFT, {13, 22, 20, 20}},
        {"shift left", WXK_LEFT, wxMOD_SHIFT, {3, 22, 20, 20}},
        {"ctrl right widens", WXK_RIGHT, wxMOD_CONTROL, {3, 22, 21, 20}},
        {"ctrl up shortens", WXK_UP, wxMOD_CONTROL, {3, 22, 21, 19}},
        {"ctrl shift down", WXK_DOWN, wxMOD_CONTROL | wxMOD_SHIFT, {3, 22, 21, 29}},
        {"ctrl shift left", WXK_LEFT, wxMOD_CONTROL | wxMOD_SHIFT, {3, 22, 11, 29}},
        {"ctrl shift left stops at 1", WXK_LEFT, wxMOD_CONTROL | wxMOD_SHIFT, {3, 22, 1, 29}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.key(c.key, c.modifiers);
        EXPECT_TRUE(e.rowIs(2, c.expected)) << text(e.row(2));
    }
    // Presses in a row along one axis are one step: the last two widenings, the two height
    // changes before them, and the two moves along y (one by 1, one by 10) each undo at once.
    const SkinRect steps[] = {{3, 22, 21, 29}, {3, 22, 21, 20}, {3, 22, 20, 20}, {13, 22, 20, 20}};
    for (const SkinRect& back : steps) {
        e.key('z', wxMOD_CONTROL);
        EXPECT_TRUE(e.rowIs(2, back)) << text(e.row(2));
    }
}

// Tab goes through the six rectangles in the form's order, then on to the preview's controls.
TEST(LayoutEditor, TabGoesThroughTheRectanglesAndOn)
{
    Editor e(kRough);
    ASSERT_NE(e.canvas, nullptr);
    e.focusCanvas();
    for (int i = 0; i < kLayoutRectCount; ++i) {
        e.key(WXK_TAB);
        EXPECT_TRUE(yieldUntil([&] { return e.canvas->Selected() == i; })) << i;
        EXPECT_NE(e.status().find(layoutRectName(i)), std::string::npos) << e.status();
    }
    e.key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(yieldUntil([&] { return e.canvas->Selected() == 4; }));
    e.key(WXK_TAB);
    e.key(WXK_TAB);
    EXPECT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() != e.canvas; })) << "the keyboard is not kept";
    EXPECT_EQ(wxWindow::FindFocus(), e.preview->detectButton);
}

TEST(LayoutEditor, UndoOfATypedValue)
{
    Editor e(kRough, true);
    ASSERT_NE(e.canvas, nullptr);
    e.form->Raise();
    ASSERT_TRUE(yieldUntil([&] { return e.form->IsActive(); }));
    wxTextCtrl* settingsX = e.form.grid(0, 2);
    settingsX->SetFocus();
    settingsX->SetInsertionPointEnd();
    ASSERT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == settingsX; }));
    e.sim.Text("5");
    e.sim.Char(WXK_BACK);
    e.sim.Char(WXK_BACK);
    e.sim.Text("7");  // one edit: 12 became 17
    ASSERT_TRUE(yieldUntil([&] { return u8(settingsX->GetValue()) == "17"; }));
    e.key('z', wxMOD_CONTROL);
    EXPECT_TRUE(yieldUntil([&] { return u8(settingsX->GetValue()) == "12"; })) << u8(settingsX->GetValue());
    e.key('y', wxMOD_CONTROL);
    EXPECT_TRUE(yieldUntil([&] { return u8(settingsX->GetValue()) == "17"; })) << u8(settingsX->GetValue());
}

// Ctrl+wheel and Ctrl with + and 0: whole steps, the pixel under the pointer kept, each
// skin pixel a sharp square.
TEST(LayoutEditor, ZoomKeepsThePixelUnderThePointer)
{
    Editor e(kRough);
    ASSERT_NE(e.canvas, nullptr);
    e.preview->SetBare(true);
    // Room for the whole skin and its margin at 1:1 beside the list of rectangles.
    e.preview->SetClientSize(900, 640);
    ASSERT_TRUE(e.moveTo(200, 150));
    const wxPoint pointer = e.screenOf(200, 150);
    // The X test extension's wheel buttons with Ctrl held, as xdotool sends them.
    ASSERT_EQ(std::system("xdotool keydown ctrl click 4 keyup ctrl"), 0);
    ASSERT_TRUE(yieldUntil([&] { return e.canvas->Zoom() == 2; }));
    EXPECT_EQ(e.pixelAt(pointer), wxPoint(200, 150));
    e.focusCanvas();
    e.key('=', wxMOD_CONTROL);
    e.key(WXK_NUMPAD_ADD, wxMOD_CONTROL);
    ASSERT_TRUE(yieldUntil([&] { return e.canvas->Zoom() == 4; }));
    EXPECT_EQ(e.pixelAt(pointer), wxPoint(200, 150));

    // Nearest neighbour: the 4 x 4 block of pixel (200, 150) all its colour on the screen.
    e.sim.MouseMove(e.preview->statusLine->GetScreenPosition());  // the pointer off the checked block
    wxImage screen;
    const Rgb want = normalPixel(200, 150);
    const wxPoint block = e.screenOf(200, 150);
    const auto sharp = [&] {
        screen = screengrab::grabRoot();
        if (!screen.IsOk())
            return false;
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx) {
                const unsigned char* p = screen.GetData() + 3 * ((block.y + dy) * screen.GetWidth() + block.x + dx);
                if (p[0] != want.r || p[1] != want.g || p[2] != want.b)
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(yieldUntil(sharp, 5000));

    e.key('-', wxMOD_CONTROL);
    EXPECT_TRUE(yieldUntil([&] { return e.canvas->Zoom() == 3; }));
    // Ctrl+0 with the pointer at rest: the whole skin fits at 1:1, so another pixel comes under
    // it, and the status line reads that one at once, with no motion.
    const wxPoint middle = e.pixelAt(e.canvas->GetScreenRect().GetPosition() + e.canvas->GetClientSize() / 2);
    ASSERT_TRUE(e.moveTo(middle.x, middle.y));
    const wxPoint resting = e.screenOf(middle.x, middle.y);
    e.key('0', wxMOD_CONTROL);
    EXPECT_TRUE(yieldUntil([&] { return e.canvas->Zoom() == 1; }));
    const wxPoint under = e.pixelAt(resting);
    EXPECT_NE(under, middle);
    const std::string reading = "Pointeur : " + std::to_string(under.x) + ", " + std::to_string(under.y);
    EXPECT_NE(e.status().find(reading), std::string::npos) << e.status() << " / " << reading;
    ASSERT_EQ(std::system("xdotool keydown ctrl click 5 keyup ctrl"), 0);
    wxYield();
    EXPECT_EQ(e.canvas->Zoom(), 1) << "never below 1:1";
}

// Rough rectangles snap to the art; the art no button holds is offered, not given to the
// empty row; the whole detection is one undo step.
TEST(LayoutEditor, DetectionSnapsRoughRectanglesAndOffersTheRest)
{
    std::array<SkinRect, 5> rough = kRough;
    rough[1] = {0, 0, 0, 0};      // minimise not placed yet
    rough[4] = {85, 5, 10, 10};   // About: a corner drawn over its art
    Editor e(rough);
    ASSERT_NE(e.canvas, nullptr);
    e.sim.MouseMove(e.preview->detectButton->GetScreenRect().GetPosition() + wxPoint(5, 5));
    e.sim.MouseClick();
    for (int b : {0, 2, 3, 4})
        EXPECT_TRUE(e.rowIs(b, kArt[b])) << b << ": " << text(e.row(b));
    EXPECT_TRUE(e.rowIs(1, {0, 0, 0, 0}, 500)) << "an empty row is not guessed: " << text(e.row(1));
    const std::string offered = "Détecter les boutons : une zone de 24 × 24 en 450, 10 ne va à aucun bouton.";
    EXPECT_TRUE(yieldUntil([&] { return !e.preview->problems.empty() && e.preview->problems[0] == offered; }))
        << (e.preview->problems.empty() ? "" : e.preview->problems[0]);
    const std::vector<SkinRect> candidates = e.preview->Candidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(text(candidates[0]), text(kArt[1]));
    // Given to its button, the candidate is no longer offered and nothing is left to say.
    e.form.grid(0, 1)->SetValue(wxS("450"));
    e.form.grid(1, 1)->SetValue(wxS("10"));
    e.form.grid(2, 1)->SetValue(wxS("24"));
    e.form.grid(3, 1)->SetValue(wxS("24"));
    EXPECT_TRUE(yieldUntil([&] { return e.preview->problems.empty(); }, 3000)) << e.preview->problems[0];
    EXPECT_TRUE(e.preview->Candidates().empty());
    e.focusCanvas();
    e.key('z', wxMOD_CONTROL);  // the typed row
    e.key('z', wxMOD_CONTROL);  // the detection
    for (int b = 0; b < 5; ++b)
        EXPECT_TRUE(e.rowIs(b, rough[b], 1000)) << b << ": " << text(e.row(b));
}

// The preview opens beside the form, and comes back where it was left, as it was left.
TEST(LayoutEditor, OpensBesideTheFormAndKeepsItsPlace)
{
    Editor e(kRough, true);
    ASSERT_NE(e.preview, nullptr);
    EXPECT_FALSE(e.preview->GetScreenRect().Intersects(e.form->GetScreenRect()))
        << "form " << e.form->GetScreenRect().x << "," << e.form->GetScreenRect().y;
    e.preview->SetMode(PreviewMode::Try);
    e.preview->canvas->SetZoom(3);
    e.preview->SetSize(wxRect(30, 600, 500, 400));
    const wxRect left = e.preview->GetRect();
    e.preview->Close();
    ASSERT_TRUE(yieldUntil([&] { return e.form->GetPreview() == nullptr; }));
    e.form.press(ID_PREVIEW);
    SkinPreviewFrame* again = e.form->GetPreview();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRect(), left);
    EXPECT_EQ(again->canvas->Zoom(), 3);
    EXPECT_EQ(again->canvas->Mode(), PreviewMode::Try);
    EXPECT_TRUE(again->tryMode->GetValue());
}

// In try mode a press on a button presses it, as in the viewer, and no drag moves anything.
TEST(LayoutEditor, TryModePressesAndMovesNothing)
{
    Editor e(kRough);
    ASSERT_NE(e.canvas, nullptr);
    e.sim.MouseMove(e.preview->tryMode->GetScreenRect().GetPosition() + wxPoint(6, e.preview->tryMode->GetSize().y / 2));
    e.sim.MouseClick();
    ASSERT_TRUE(yieldUntil([&] { return e.canvas->Mode() == PreviewMode::Try; }));
    ASSERT_TRUE(e.moveTo(60, 20));
    e.sim.MouseDown();
    // Held down on the refresh button: its pressed picture (green on the art) shows.
    EXPECT_TRUE(yieldUntil([&] {
        const wxImage shown = e.canvas->Picture().ConvertToImage();
        return shown.GetRed(60, 20) == 20 && shown.GetGreen(60, 20) == 250;
    }));
    ASSERT_TRUE(e.moveTo(70, 30));
    e.sim.MouseUp();
    wxYield();
    EXPECT_TRUE(e.rowIs(3, kRough[3], 500)) << text(e.row(3));
    EXPECT_EQ(e.canvas->Selected(), -1);
}

// With a rectangle selected, a drag where none lies draws it anew; the report area, whose
// size is fixed, has its corner placed by a click. Each is one undo step, and the list
// beside the canvas follows.
TEST(LayoutEditor, DrawsTheSelectedButtonAndPlacesTheReportArea)
{
    Editor e(kRough);
    ASSERT_NE(e.canvas, nullptr);
    e.focusCanvas();
    e.key(WXK_TAB);
    e.key(WXK_TAB);
    ASSERT_TRUE(yieldUntil([&] { return e.canvas->Selected() == 1; }));
    EXPECT_EQ(e.preview->rectList->GetSelection(), 1);
    ASSERT_TRUE(e.drag({45, 120}, {20, 100}));  // up and left: both corner pixels are kept
    EXPECT_TRUE(e.rowIs(1, {20, 100, 26, 21})) << text(e.row(1));
    EXPECT_EQ(u8(e.preview->rectList->GetString(1)), "2 Réduction : 20, 100, 26 × 21");
    e.key('z', wxMOD_CONTROL);
    EXPECT_TRUE(e.rowIs(1, kRough[1])) << text(e.row(1));

    // Chosen in the list, the report area: a click where nothing lies places it.
    e.preview->rectList->SetFocus();
    ASSERT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == e.preview->rectList; }));
    e.key(WXK_END);
    ASSERT_TRUE(yieldUntil([&] { return e.canvas->Selected() == kReportIndex; }));
    ASSERT_TRUE(e.drag({10, 200}, {10, 200}));
    EXPECT_TRUE(e.rowIs(5, {10, 200, 0, 0})) << text(e.row(5));
    e.focusCanvas();
    e.key('z', wxMOD_CONTROL);
    EXPECT_TRUE(e.rowIs(5, {100, 60, 0, 0})) << text(e.row(5));

    // A mere click where nothing lies lets go of the selection and draws nothing.
    e.canvas->Select(0);
    ASSERT_TRUE(e.drag({30, 300}, {30, 300}));
    EXPECT_EQ(e.canvas->Selected(), -1);
    EXPECT_TRUE(e.rowIs(0, kRough[0], 500)) << text(e.row(0));
}

// Detection leaves the art of rows without a rectangle as candidates; a click on one and a
// key from 1 to 5 give it to that button, as one undo step.
TEST(LayoutEditor, ACandidateGoesToTheButtonOfTheKey)
{
    std::array<SkinRect, 5> rough = kRough;
    rough[1] = {0, 0, 0, 0};
    rough[4] = {0, 0, 0, 0};
    Editor e(rough);
    ASSERT_NE(e.canvas, nullptr);
    e.preview->DetectButtons();
    ASSERT_TRUE(e.rowIs(0, kArt[0]));
    EXPECT_TRUE(e.rowIs(1, {0, 0, 0, 0}, 500)) << "no art is given by guess";
    ASSERT_EQ(e.canvas->Candidates().size(), 2u);

    ASSERT_TRUE(e.drag({100, 20}, {100, 20}));  // on the About button's art
    ASSERT_GE(e.canvas->SelectedCandidate(), 0);
    e.key('5');
    EXPECT_TRUE(e.rowIs(4, kArt[4])) << text(e.row(4));
    EXPECT_EQ(e.canvas->Selected(), 4);
    ASSERT_TRUE(e.drag({460, 20}, {460, 20}));
    e.key('2');
    EXPECT_TRUE(e.rowIs(1, kArt[1])) << text(e.row(1));
    // Given, they are no longer offered.
    EXPECT_TRUE(yieldUntil([&] { return e.preview->Candidates().empty(); }));
    e.key('z', wxMOD_CONTROL);
    EXPECT_TRUE(e.rowIs(1, {0, 0, 0, 0})) << text(e.row(1));
    EXPECT_TRUE(e.rowIs(4, kArt[4], 500)) << text(e.row(4));
}

namespace {

// Three buttons stacked over the pixel (25, 25): About on top, then refresh, then settings.
const std::array<SkinRect, 5> kStack = {
    {{478, 12, 20, 20}, {450, 10, 24, 24}, {12, 13, 20, 20}, {15, 15, 20, 20}, {18, 18, 10, 10}}};

void altClick(Editor& e, int x, int y)
{
    ASSERT_TRUE(e.moveTo(x, y));
    e.sim.KeyDown(WXK_ALT);
    e.sim.MouseClick();
    e.sim.KeyUp(WXK_ALT);
    wxYield();
}

}  // namespace

// Alt+click and Tab with the pointer resting there both walk the stack; the selected one,
// even under the others, moves with a drag, while a mere click there takes the top one.
TEST(LayoutEditor, StackedRectanglesAreReachable)
{
    Editor e(kStack);
    ASSERT_NE(e.canvas, nullptr);
    for (int expected : {4, 3, 2, 4}) {
        altClick(e, 25, 25);
        EXPECT_TRUE(yieldUntil([&] { return e.canvas->Selected() == expected; })) << expected;
    }
    altClick(e, 25, 25);
    altClick(e, 25, 25);
    ASSERT_TRUE(yieldUntil([&] { return e.canvas->Selected() == 2; }));

    // Under two others, settings moves as the pointer does; they stay.
    ASSERT_TRUE(e.drag({25, 25}, {30, 28}));
    EXPECT_TRUE(e.rowIs(2, {17, 16, 20, 20})) << text(e.row(2));
    EXPECT_TRUE(e.rowIs(3, kStack[3], 500)) << text(e.row(3));
    EXPECT_TRUE(e.rowIs(4, kStack[4], 500)) << text(e.row(4));
    ASSERT_TRUE(e.drag({25, 25}, {25, 25}));
    EXPECT_TRUE(yieldUntil([&] { return e.canvas->Selected() == 4; })) << "a click takes the top one";

    // The second way: Tab, the pointer resting on the stack, goes down it, then on as usual.
    e.canvas->Select(2);
    ASSERT_TRUE(e.moveTo(26, 26));
    e.focusCanvas();
    for (int expected : {4, 3, 4, kReportIndex}) {
        e.key(WXK_TAB);
        EXPECT_TRUE(yieldUntil([&] { return e.canvas->Selected() == expected; })) << expected;
    }
}

// Space+drag and middle-drag move the view, not the layout; the wheel scrolls down and
// Shift+wheel right as in GIMP and Inkscape.
TEST(LayoutEditor, PanningAsInDrawingPrograms)
{
    Editor e(kRough);
    ASSERT_NE(e.canvas, nullptr);
    e.preview->SetClientSize(640, 480);
    e.canvas->SetZoom(4);
    e.canvas->Scroll(800, 400);
    const auto view = [&] { return e.canvas->CalcUnscrolledPosition(wxPoint(0, 0)); };
    const wxPoint centre = e.canvas->GetScreenRect().GetPosition() + e.canvas->GetClientSize() / 2;
    const auto pan = [&](const std::function<void()>& press, const std::function<void()>& release) {
        const wxPoint before = view();
        e.sim.MouseMove(centre);
        yieldUntil([] { return false; }, 100);
        press();
        e.sim.MouseMove(centre + wxPoint(-20, -10));
        yieldUntil([] { return false; }, 100);
        e.sim.MouseMove(centre + wxPoint(-60, -30));
        const bool moved = yieldUntil([&] { return view() == before + wxPoint(60, 30); });
        release();
        wxYield();
        return moved;
    };
    e.focusCanvas();
    EXPECT_TRUE(pan([&] { e.sim.KeyDown(WXK_SPACE); e.sim.MouseDown(); },
                    [&] { e.sim.MouseUp(); e.sim.KeyUp(WXK_SPACE); }))
        << "Space+drag";
    EXPECT_TRUE(pan([&] { e.sim.MouseDown(wxMOUSE_BTN_MIDDLE); }, [&] { e.sim.MouseUp(wxMOUSE_BTN_MIDDLE); }))
        << "middle drag";
    for (int r = 0; r < 6; ++r)
        EXPECT_TRUE(e.rowIs(r, r == 5 ? SkinRect{100, 60, 0, 0} : kRough[size_t(r)], 200)) << r;

    const wxPoint before = view();
    ASSERT_EQ(std::system("xdotool click 5"), 0);
    EXPECT_TRUE(yieldUntil([&] { return view().y > before.y && view().x == before.x; })) << "wheel down";
    const wxPoint after = view();
    ASSERT_EQ(std::system("xdotool keydown shift click 5 keyup shift"), 0);
    EXPECT_TRUE(yieldUntil([&] { return view().x > after.x && view().y == after.y; })) << "Shift+wheel down";
}

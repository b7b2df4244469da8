// The preview against Cirrane itself: the staged viewer, started on the skin Vestora generated, shows the same pixels.
#include "creator/skin_preview.h"
#include "fixtures.h"
#include "screen_grab.h"

#include <wx/uiaction.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace fixtures;

namespace {

// The staged viewer in a program folder of its own, started on `skinFile` at `position`;
// stopped (by its own pid) at the end.
class Viewer {
public:
    Viewer(const ScratchFolder& folder, const std::string& skinFile, wxPoint position)
    {
        const std::string staged = std::string(CIRRANE_BINARY_DIR) + "/Cirrane/";
        program_ = folder / "Cirrane";
        fs::create_directories(program_ + "/Skins");
        fs::copy_file(staged + "cirrane", program_ + "/cirrane");
        fs::copy_file(staged + "modele.txt", program_ + "/modele.txt");
        fs::copy_file(skinFile, program_ + "/Skins/Default.hab");
        writeBytes(program_ + "/Cirrane.ini", "WindPosX=" + std::to_string(position.x) + "\r\nWindPosY=" +
                                                  std::to_string(position.y) + "\r\nSkinName=Default\r\n");
        const std::string executable = program_ + "/cirrane";
        char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        if (posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~Viewer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    std::string program_;
    pid_t pid_ = -1;
};

// Pixels of the skin that must match: inside the mask, off the report area's outline and
// off its size label (the preview's own additions).
struct Comparison {
    const wxImage& mask;
    wxRect report, label;
    // Where the viewer's tooltip may lie over its window: not the skin.
    wxRect tooltip = wxRect();

    bool compared(int x, int y) const
    {
        if (mask.GetRed(x, y) == 255 && mask.GetGreen(x, y) == 255 && mask.GetBlue(x, y) == 255)
            return false;
        wxRect outer = report, inner = report;
        outer.Inflate(1);
        inner.Deflate(1);
        if (outer.Contains(x, y) && !inner.Contains(x, y))
            return false;
        return !label.Contains(x, y) && !tooltip.Contains(x, y);
    }

    // How many compared pixels differ between the two windows' places on the screen.
    int differences(const wxImage& screen, wxPoint preview, wxPoint viewer, std::string* first = nullptr) const
    {
        int count = 0;
        for (int y = 0; y < mask.GetHeight(); ++y)
            for (int x = 0; x < mask.GetWidth(); ++x) {
                if (!compared(x, y))
                    continue;
                const unsigned char* a = screen.GetData() + 3 * ((preview.y + y) * screen.GetWidth() + preview.x + x);
                const unsigned char* b = screen.GetData() + 3 * ((viewer.y + y) * screen.GetWidth() + viewer.x + x);
                if (memcmp(a, b, 3) != 0) {
                    if (first && count == 0)
                        *first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): preview " +
                                 std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) +
                                 " viewer " + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," +
                                 std::to_string(b[2]);
                    ++count;
                }
            }
        return count;
    }
};

bool samePixels(const wxImage& screen, wxPoint at, const wxImage& picture, const wxRect& rect)
{
    for (int y = rect.y; y < rect.GetBottom(); ++y)
        for (int x = rect.x; x < rect.GetRight(); ++x)
            if (memcmp(screen.GetData() + 3 * ((at.y + y) * screen.GetWidth() + at.x + x),
                       picture.GetData() + 3 * (y * picture.GetWidth() + x), 3) != 0)
                return false;
    return true;
}

// The generated skin's preview at the screen's corner, in try mode and bare: clicks press
// the buttons, and nothing is drawn over the skin.
void openTryPreview(Form& form, SkinCanvas*& canvas)
{
    form.press(ID_PREVIEW);
    SkinPreviewFrame* preview = form->GetPreview();
    ASSERT_NE(preview, nullptr);
    preview->SetMode(PreviewMode::Try);
    preview->SetBare(true);
    preview->FitToSkin();
    preview->Move(0, 0);
    preview->Raise();
    ASSERT_TRUE(yieldUntil([&] { return preview->IsShownOnScreen(); }));
    canvas = preview->canvas;
    ASSERT_TRUE(canvas->HasSkin());
}

// The default skin's sources in a form left hidden (only the preview and the viewer are on
// the screen), with the fields `change` sets, generated to a file.
struct GeneratedSkin {
    ScratchFolder folder;
    DefaultSkinSource source;
    Form form;
    std::string skinFile = folder / "Genere.hab";
    SkinCanvas* canvas = nullptr;
    const wxPoint viewerAt{760, 560};
    std::unique_ptr<Viewer> viewer;

    explicit GeneratedSkin(const std::function<void(Form&)>& change = {})
    {
        source.fill(form, skinFile);
        if (change)
            change(form);
        wxTEST_DIALOG(form.press(wxID_OK), ExpectMessage(SuccessMessage));
    }
    // Its preview in try mode at the screen's corner, and the viewer on it at `viewerAt`.
    void open()
    {
        ASSERT_NO_FATAL_FAILURE(openTryPreview(form, canvas));
        viewer = std::make_unique<Viewer>(folder, skinFile, viewerAt);
        ASSERT_TRUE(viewer->running());
    }
};

}  // namespace

// At rest, with the pointer over a button and with the button held down, the preview shows
// what Cirrane shows of the same generated skin.
TEST(PreviewPixels, MatchTheViewersWindowAtRestHoveredAndPressed)
{
    GeneratedSkin generated;
    ASSERT_NO_FATAL_FAILURE(generated.open());
    const DefaultSkinSource& source = generated.source;
    SkinCanvas* canvas = generated.canvas;
    const wxPoint viewerAt = generated.viewerAt;


    wxImage mask, normal, active, hover;
    ASSERT_TRUE(mask.LoadFile(wx(source.folder + "mask.png")) && normal.LoadFile(wx(source.folder + "normal.png")) &&
                active.LoadFile(wx(source.folder + "active.png")) && hover.LoadFile(wx(source.folder + "hover.png")));
    const wxRect report(source.number(5, 0), source.number(5, 1), kReportWidth, kReportHeight);
    const Comparison comparison{mask, report, canvas->ReportLabelRect()};
    const int button = 3;
    const wxRect rect(source.number(button, 0), source.number(button, 1), source.number(button, 2),
                      source.number(button, 3));
    // With the pointer over the viewer's button, its name may come below it before the screen
    // is read (a slow machine): those rows are the button's tooltip, not the skin.
    Comparison underTooltip = comparison;
    underTooltip.tooltip = wxRect(0, rect.GetBottom() + 1, mask.GetWidth(), mask.GetHeight() - rect.GetBottom() - 1);
    ASSERT_FALSE(samePixels(hover, wxPoint(0, 0), normal, rect)) << "the hover picture must show";
    ASSERT_FALSE(samePixels(active, wxPoint(0, 0), normal, rect)) << "the active picture must show";

    wxUIActionSimulator pointer;
    const auto previewAt = [&] { return canvas->ClientToScreen(canvas->ClientOfSkin(wxPoint(0, 0))); };
    // Polls the screen until both windows show `picture` on the button and agree everywhere
    // else (the viewer paints in its own time, on a loaded machine well after its button),
    // then says where they differ if they never came to agree.
    const auto check = [&](const char* state, const wxImage& picture) {
        SCOPED_TRACE(state);
        wxImage screen;
        const bool shown = yieldUntil(
            [&] {
                screen = screengrab::grabRoot();
                return screen.IsOk() && samePixels(screen, previewAt(), picture, rect) &&
                       samePixels(screen, viewerAt, picture, rect) &&
                       comparison.differences(screen, previewAt(), viewerAt, nullptr) == 0;
            },
            5000);
        ASSERT_TRUE(screen.IsOk()) << "xwd gave no picture";
        EXPECT_TRUE(samePixels(screen, previewAt(), picture, rect)) << "preview";
        EXPECT_TRUE(samePixels(screen, viewerAt, picture, rect)) << "viewer";
        std::string first;
        EXPECT_EQ(comparison.differences(screen, previewAt(), viewerAt, &first), 0) << "first at " << first;
        EXPECT_TRUE(shown);
    };

    const wxPoint away(1270, 1010);
    pointer.MouseMove(away);
    check("at rest", normal);

    const wxPoint centre = rect.GetPosition() + rect.GetSize() / 2;
    // Each window shows its hover while the pointer is over it, so each is checked there.
    pointer.MouseMove(previewAt() + centre);
    {
        SCOPED_TRACE("preview hovered");
        EXPECT_TRUE(yieldUntil([&] {
            const wxImage screen = screengrab::grabRoot();
            return screen.IsOk() && samePixels(screen, previewAt(), hover, rect);
        }));
    }
    const wxImage previewHovered = screengrab::grabRoot();
    pointer.MouseMove(viewerAt + centre);
    {
        SCOPED_TRACE("viewer hovered");
        wxImage screen;
        EXPECT_TRUE(yieldUntil([&] {
            screen = screengrab::grabRoot();
            return screen.IsOk() && samePixels(screen, viewerAt, hover, rect);
        }));
        // The preview's hovered picture beside the viewer's.
        wxImage both = screen.Copy();
        both.Paste(previewHovered.GetSubImage(wxRect(previewAt(), mask.GetSize())), previewAt().x, previewAt().y);
        std::string first;
        EXPECT_EQ(underTooltip.differences(both, previewAt(), viewerAt, &first), 0) << "first at " << first;
    }

    // Held down: the active picture; moved off before release, so no click reaches either.
    wxImage previewPressed;
    pointer.MouseMove(previewAt() + centre);
    pointer.MouseDown();
    {
        SCOPED_TRACE("preview pressed");
        EXPECT_TRUE(yieldUntil([&] {
            previewPressed = screengrab::grabRoot();
            return previewPressed.IsOk() && samePixels(previewPressed, previewAt(), active, rect);
        }));
    }
    pointer.MouseMove(away);
    pointer.MouseUp();
    EXPECT_TRUE(yieldUntil([&] {
        const wxImage screen = screengrab::grabRoot();
        return screen.IsOk() && samePixels(screen, previewAt(), normal, rect);
    })) << "released away, the button is back at rest";

    pointer.MouseMove(viewerAt + centre);
    pointer.MouseDown();
    {
        SCOPED_TRACE("viewer pressed");
        wxImage screen;
        EXPECT_TRUE(yieldUntil([&] {
            screen = screengrab::grabRoot();
            return screen.IsOk() && samePixels(screen, viewerAt, active, rect);
        }));
        wxImage both = screen.Copy();
        both.Paste(previewPressed.GetSubImage(wxRect(previewAt(), mask.GetSize())), previewAt().x, previewAt().y);
        std::string first;
        EXPECT_EQ(underTooltip.differences(both, previewAt(), viewerAt, &first), 0) << "first at " << first;
    }
    pointer.MouseMove(away);
    pointer.MouseUp();
    wxYield();
}

// A button whose rectangle reaches far past the picture has no pictures: at rest, under the
// pointer and held down, both windows show only the skin behind it, never a block of the
// toolkit's own button colours.
TEST(PreviewPixels, AButtonPastTheEdgeShowsNothingInEveryState)
{
    const int button = 3;
    GeneratedSkin generated([&](Form& f) { f.grid(2, button)->SetValue(wxS("100000")); });
    ASSERT_NO_FATAL_FAILURE(generated.open());
    const DefaultSkinSource& source = generated.source;
    SkinCanvas* canvas = generated.canvas;
    const wxPoint viewerAt = generated.viewerAt;


    wxImage mask, normal;
    ASSERT_TRUE(mask.LoadFile(wx(source.folder + "mask.png")) && normal.LoadFile(wx(source.folder + "normal.png")));
    const wxRect report(source.number(5, 0), source.number(5, 1), kReportWidth, kReportHeight);
    const Comparison comparison{mask, report, canvas->ReportLabelRect()};
    // What of the rectangle lies on the picture: the window's pixels there must be the
    // normal picture's wherever the mask keeps them.
    const wxRect onPicture = wxRect(source.number(button, 0), source.number(button, 1), mask.GetWidth(),
                                    source.number(button, 3))
                                 .Intersect(wxRect(mask.GetSize()));
    const auto showsBackground = [&](const wxImage& screen, wxPoint at) {
        for (int y = onPicture.y; y < onPicture.GetBottom(); ++y)
            for (int x = onPicture.x; x < onPicture.GetRight(); ++x)
                if (comparison.compared(x, y) &&
                    memcmp(screen.GetData() + 3 * ((at.y + y) * screen.GetWidth() + at.x + x),
                           normal.GetData() + 3 * (y * normal.GetWidth() + x), 3) != 0)
                    return false;
        return true;
    };

    // Over the button, the viewer shows its name below it after a while, in rows of the window
    // that the button leaves alone.
    Comparison underTooltip = comparison;
    const int below = source.number(button, 1) + source.number(button, 3);
    underTooltip.tooltip = wxRect(0, below, mask.GetWidth(), mask.GetHeight() - below);
    wxUIActionSimulator pointer;
    const wxPoint previewAt = canvas->ClientToScreen(canvas->ClientOfSkin(wxPoint(0, 0)));
    const wxPoint centre(source.number(button, 0) + source.number(button, 2) / 2,
                         source.number(button, 1) + source.number(button, 3) / 2);
    const wxPoint away(1270, 1010);
    // Every state of each window, then the two side by side: the preview's picture of that
    // state pasted beside the viewer's. Pressed buttons are released away from them.
    const auto leave = [&](bool pressed) {
        pointer.MouseMove(away);
        if (pressed)
            pointer.MouseUp();
    };
    const auto checkBoth = [&](const char* state, bool over, bool pressed) {
        SCOPED_TRACE(state);
        const auto enter = [&](wxPoint at) {
            pointer.MouseMove(over ? at : away);
            if (pressed)
                pointer.MouseDown();
        };
        wxImage previewShot;
        enter(previewAt + centre);
        EXPECT_TRUE(yieldUntil([&] {
            previewShot = screengrab::grabRoot();
            return previewShot.IsOk() && showsBackground(previewShot, previewAt);
        }, 2000)) << "preview";
        leave(pressed);
        enter(viewerAt + centre);
        // Given time to paint a hover or pressed look, the viewer still shows none.
        yieldUntil([] { return false; }, 300);
        const wxImage screen = screengrab::grabRoot();
        ASSERT_TRUE(screen.IsOk());
        EXPECT_TRUE(showsBackground(screen, viewerAt)) << "viewer";
        wxImage both = screen.Copy();
        both.Paste(previewShot.GetSubImage(wxRect(previewAt, mask.GetSize())), previewAt.x, previewAt.y);
        std::string first;
        EXPECT_EQ((over ? underTooltip : comparison).differences(both, previewAt, viewerAt, &first), 0) << "first at " << first;
        leave(pressed);
    };
    ASSERT_TRUE(yieldUntil([&] {
        const wxImage screen = screengrab::grabRoot();
        return screen.IsOk() && showsBackground(screen, viewerAt);
    }, 5000)) << "the viewer never showed its skin";
    checkBoth("at rest", false, false);
    checkBoth("hovered", true, false);
    checkBoth("pressed", true, true);
    wxYield();
}

// A button half under the report area: in both windows the covered half never lights or
// presses, the pointer over it reaches no button, and the uncovered half still reacts.
TEST(PreviewPixels, AButtonUnderTheReportAreaReactsOnlyWhereItShows)
{
    const int button = 3;
    const DefaultSkinSource defaults;
    const wxRect report(defaults.number(5, 0), defaults.number(5, 1), kReportWidth, kReportHeight);
    const int top = report.GetBottom() - 13;  // its first 14 rows under the report area
    GeneratedSkin generated([&](Form& f) { f.grid(1, button)->SetValue(wxString::Format(wxS("%d"), top)); });
    ASSERT_NO_FATAL_FAILURE(generated.open());
    const DefaultSkinSource& source = generated.source;
    SkinCanvas* canvas = generated.canvas;
    const wxPoint viewerAt = generated.viewerAt;
    const std::vector<std::string>& problems = generated.form->GetPreview()->problems;
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [](const std::string& line) {
        return line.find("Actualiser") != std::string::npos && line.find("chevauchent") != std::string::npos;
    })) << "the overlap is still named";

    wxImage mask, normal, active, hover;
    ASSERT_TRUE(mask.LoadFile(wx(source.folder + "mask.png")) && normal.LoadFile(wx(source.folder + "normal.png")) &&
                active.LoadFile(wx(source.folder + "active.png")) && hover.LoadFile(wx(source.folder + "hover.png")));
    const Comparison comparison{mask, report, canvas->ReportLabelRect()};
    const wxRect rect(source.number(button, 0), top, source.number(button, 2), source.number(button, 3));
    const wxRect covered = wxRect(rect).Intersect(report);
    const wxRect shown(rect.x, covered.GetBottom() + 1, rect.width, rect.GetBottom() - covered.GetBottom());
    ASSERT_EQ(covered.height, 14);
    ASSERT_FALSE(samePixels(hover, wxPoint(0, 0), normal, shown)) << "the hover picture must show";

    wxUIActionSimulator pointer;
    const wxPoint previewAt = canvas->ClientToScreen(canvas->ClientOfSkin(wxPoint(0, 0)));
    const wxPoint away(1270, 1010);
    pointer.MouseMove(away);
    ASSERT_TRUE(yieldUntil([&] {
        const wxImage screen = screengrab::grabRoot();
        return screen.IsOk() && samePixels(screen, viewerAt, normal, rect);
    }, 5000)) << "the viewer never showed its skin";

    // Each window in turn with the pointer at `spot` (pressed or not) until it shows `look`
    // on the uncovered half and the normal picture on the covered one; then the two side by side.
    const auto check = [&](const char* state, wxPoint spot, bool press, const wxImage& look) {
        SCOPED_TRACE(state);
        wxImage shots[2];
        const wxPoint places[2] = {previewAt, viewerAt};
        for (int w = 0; w < 2; ++w) {
            pointer.MouseMove(places[w] + spot);
            if (press)
                pointer.MouseDown();
            // Given time to paint a look it should not have; a look it should have is taken
            // at once, before the viewer's tooltip comes over its lower rows.
            if (&look == &normal)
                yieldUntil([] { return false; }, 300);
            EXPECT_TRUE(yieldUntil([&] {
                shots[w] = screengrab::grabRoot();
                return shots[w].IsOk() && samePixels(shots[w], places[w], look, shown) &&
                       samePixels(shots[w], places[w], normal, covered);
            }, 3000)) << (w == 0 ? "preview" : "viewer");
            pointer.MouseMove(away);
            if (press)
                pointer.MouseUp();
            wxYield();
        }
        ASSERT_TRUE(shots[0].IsOk() && shots[1].IsOk());
        wxImage both = shots[1].Copy();
        both.Paste(shots[0].GetSubImage(wxRect(previewAt, mask.GetSize())), previewAt.x, previewAt.y);
        std::string first;
        EXPECT_EQ(comparison.differences(both, previewAt, viewerAt, &first), 0) << "first at " << first;
    };
    const wxPoint onCovered(rect.x + rect.width / 2, covered.y + covered.height / 2);
    const wxPoint onShown(rect.x + rect.width / 2, shown.y + shown.height / 2);
    check("hovered under the report", onCovered, false, normal);
    check("pressed under the report", onCovered, true, normal);
    check("hovered where it shows", onShown, false, hover);
    check("pressed where it shows", onShown, true, active);
}

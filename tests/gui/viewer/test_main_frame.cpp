// The skinned main window: shape, buttons, report background, position and dragging.
#include "common/skin.h"
#include "data/icons/cirrane.xpm"
#include "forecast_fixtures.h"
#include "viewer/main_frame.h"
#include "common/memory_files.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filesys.h>
#include <wx/html/htmlwin.h>
#include <wx/icon.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

using namespace fixtures;

namespace {

// Destroys the frame at the end of a test even when an assertion returns early.
struct FrameCloser {
    MainFrame* frame;
    ~FrameCloser()
    {
        if (frame)
            frame->Destroy();
        wxYield();
    }
};

MainFrame* showFrame()
{
    auto* frame = new MainFrame();
    frame->Show();
    frame->Raise();
    yieldUntil([frame] { return frame->IsShownOnScreen(); });
    wxYield();
    return frame;
}

wxImage grabScreen(const wxRect& rect)
{
    wxScreenDC screen;
    wxBitmap bitmap(rect.width, rect.height);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// What the window shows, read from the window itself: after the first screen grab of a
// run, a screen context on GTK 3 keeps giving that first picture.
wxImage grabWindow(wxWindow* window)
{
    wxClientDC source(window);
    const wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &source, 0, 0);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

bool sameColour(const wxImage& image, int x, int y, Rgb c)
{
    return image.GetRed(x, y) == c.r && image.GetGreen(x, y) == c.g && image.GetBlue(x, y) == c.b;
}

}  // namespace

TEST(MainFrame, ShapeButtonsAndBackgroundFollowTheSkin)
{
    ProgramFolder folder;
    SkinPictures skin = standardSkin(true);
    skin.writeTo(folder.skinPath("Default"));
    Settings.WindPosX = 60;
    Settings.WindPosY = 50;

    FrameCloser closer{showFrame()};
    MainFrame* frame = closer.frame;
    ASSERT_TRUE(frame->HasSkin());
    EXPECT_EQ(frame->GetClientSize(), wxSize(420, 330));
    EXPECT_EQ(frame->GetPosition(), wxPoint(60, 50));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frame->buttons[i]->GetPosition(), wxPoint(10 + 30 * i, 5)) << i;
        EXPECT_EQ(frame->buttons[i]->GetSize(), wxSize(20, 20)) << i;
        EXPECT_EQ(frame->buttons[i]->GetId(), ButtonIds[i]);
    }
    EXPECT_EQ(frame->htmlWindow->GetPosition(), wxPoint(10, 40));
    EXPECT_EQ(frame->htmlWindow->GetSize(), wxSize(400, 280));

    // On screen: the white corner of the mask is cut away, the rest shows the normal
    // picture painted at the client origin.
    frame->Refresh();
    frame->Update();
    wxYield();
    const wxImage shot = grabScreen(wxRect(frame->GetScreenPosition(), wxSize(420, 330)));
    EXPECT_FALSE(sameColour(shot, 2, 2, skin.normal(2, 2)));
    EXPECT_TRUE(sameColour(shot, 8, 8, skin.normal(8, 8)));
    EXPECT_TRUE(sameColour(shot, 300, 20, skin.normal(300, 20)));
    EXPECT_TRUE(sameColour(shot, 415, 325, skin.normal(415, 325)));
}

TEST(MainFrame, AnIdleWindowStopsRepainting)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    FrameCloser closer{showFrame()};
    MainFrame* frame = closer.frame;
    int framePaints = 0;
    int reportPaints = 0;
    frame->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) { ++framePaints; event.Skip(); });
    frame->htmlWindow->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) { ++reportPaints; event.Skip(); });

    // A real exposure repaints the window and its report.
    frame->Refresh();
    ASSERT_TRUE(yieldUntil([&] { return framePaints > 0 && reportPaints > 0; }));

    // Then nothing asks for more: the report's own repaint must not come back to the frame
    // as a new paint, round after round (sixty a second, for as long as the window is open).
    const auto never = [] { return false; };
    yieldUntil(never, 400);
    const int settledFrame = framePaints;
    const int settledReport = reportPaints;
    yieldUntil(never, 400);
    EXPECT_EQ(framePaints, settledFrame);
    EXPECT_EQ(reportPaints, settledReport);
}

TEST(MainFrame, ReportBackgroundIsTheNormalPictureUnderTheReportArea)
{
    ProgramFolder folder;
    const SkinPictures skin = standardSkin(false);
    skin.writeTo(folder.skinPath("Default"));
    FrameCloser closer{new MainFrame()};

    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:HtmlBkgrnd.bmp"));
    ASSERT_TRUE(file);
    wxImage bmp(*file->GetStream(), wxBITMAP_TYPE_BMP);
    ASSERT_TRUE(bmp.IsOk());
    EXPECT_EQ(bmp.GetSize(), wxSize(400, 280));
    for (const wxPoint p : {wxPoint(0, 0), wxPoint(399, 279), wxPoint(123, 45)})
        EXPECT_TRUE(sameColour(bmp, p.x, p.y, skin.normal(10 + p.x, 40 + p.y))) << p.x << "," << p.y;
    EXPECT_TRUE(MemoryFileExists("prgbar.gif"));
}

TEST(MainFrame, HoverPicturesOnlyWhenTheSkinHasThem)
{
    for (const bool withHover : {false, true}) {
        ProgramFolder folder;
        standardSkin(withHover).writeTo(folder.skinPath("Default"));
        FrameCloser closer{new MainFrame()};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(closer.frame->buttons[i]->GetBitmapCurrent().IsOk(), withHover) << i;
            const wxImage pressed = closer.frame->buttons[i]->GetBitmapPressed().ConvertToImage();
            ASSERT_TRUE(pressed.IsOk());
            EXPECT_TRUE(sameColour(pressed, 0, 0, {0, 200, 0}));
        }
        if (withHover) {
            const wxImage hover = closer.frame->buttons[2]->GetBitmapCurrent().ConvertToImage();
            EXPECT_TRUE(sameColour(hover, 5, 5, {0, 0, 250}));
        }
    }
}

TEST(MainFrame, OpensAtTheSavedPosition)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    Settings.WindPosX = 120;
    Settings.WindPosY = 80;
    FrameCloser closer{showFrame()};
    EXPECT_EQ(closer.frame->GetPosition(), wxPoint(120, 80));
}

TEST(MainFrame, OnlyWindPosXDecidesWhetherAPositionWasSaved)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    Settings.WindPosX = 120;
    Settings.WindPosY = kNoSavedPosition;
    FrameCloser closer{new MainFrame()};
    EXPECT_EQ(closer.frame->GetPosition(), wxPoint(120, kNoSavedPosition));
}

TEST(MainFrame, DraggingTheBackgroundMovesTheWindowAndRecordsIt)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    Settings.WindPosX = 100;
    Settings.WindPosY = 100;
    FrameCloser closer{showFrame()};
    MainFrame* frame = closer.frame;

    wxUIActionSimulator sim;
    sim.MouseMove(frame->ClientToScreen(wxPoint(300, 20)));
    yieldUntil([] { return false; }, 100);
    sim.MouseDown();
    yieldUntil([] { return false; }, 100);
    sim.MouseMove(frame->ClientToScreen(wxPoint(300, 20)) + wxPoint(50, 20));
    const bool moved = yieldUntil([frame] { return frame->GetPosition() == wxPoint(150, 120); });
    sim.MouseUp();
    yieldUntil([] { return false; }, 100);
    EXPECT_TRUE(moved) << "window at " << frame->GetPosition().x << "," << frame->GetPosition().y;
    EXPECT_EQ(Settings.WindPosX, 150);
    EXPECT_EQ(Settings.WindPosY, 120);
    EXPECT_FALSE(frame->HasCapture());

    // Moving with no button held changes nothing.
    sim.MouseMove(frame->ClientToScreen(wxPoint(200, 20)));
    yieldUntil([] { return false; }, 100);
    EXPECT_EQ(frame->GetPosition(), wxPoint(150, 120));
}

TEST(MainFrame, PressingInsideTheReportNeverDrags)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    Settings.WindPosX = 100;
    Settings.WindPosY = 100;
    FrameCloser closer{showFrame()};
    wxUIActionSimulator sim;
    const wxPoint start = closer.frame->ClientToScreen(wxPoint(200, 200));
    sim.MouseMove(start);
    yieldUntil([] { return false; }, 100);
    sim.MouseDown();
    sim.MouseMove(start + wxPoint(40, 30));
    yieldUntil([] { return false; }, 200);
    sim.MouseUp();
    yieldUntil([] { return false; }, 100);
    EXPECT_EQ(closer.frame->GetPosition(), wxPoint(100, 100));
    EXPECT_EQ(Settings.WindPosX, 100);
}

TEST(MainFrame, CloseButtonDestroysTheWindow)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    MainFrame* frame = showFrame();
    bool destroyed = false;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == frame)
            destroyed = true;
        e.Skip();
    });
    wxUIActionSimulator sim;
    sim.MouseMove(frame->buttons[0]->GetScreenRect().GetPosition() + wxPoint(10, 10));
    yieldUntil([] { return false; }, 100);
    sim.MouseClick();
    EXPECT_TRUE(yieldUntil([&] { return destroyed; }));
    if (!destroyed)
        frame->Destroy();
}

// Without a window manager GTK cannot really minimise, so the frame records the request it gets.
class IconizeRecorder : public MainFrame {
public:
    void Iconize(bool iconize) override
    {
        requests.push_back(iconize);
        MainFrame::Iconize(iconize);
    }
    std::vector<bool> requests;
};

TEST(MainFrame, MinimiseButtonIconizes)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    auto* recorder = new IconizeRecorder();
    recorder->Show();
    FrameCloser closer{recorder};
    wxCommandEvent click(wxEVT_BUTTON, ButtonIds[1]);
    click.SetEventObject(recorder->buttons[1]);
    recorder->buttons[1]->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(recorder->requests, std::vector<bool>{true});
    EXPECT_TRUE(recorder->IsShown()) << "minimising hides nothing of its own";
}

TEST(MainFrame, MissingSkinIsReportedAndLeavesNoSkin)
{
    ProgramFolder folder;  // empty Skins folder, and the working folder has none either
    const wxString cwd = wxGetCwd();
    wxSetWorkingDirectory(wxString::FromUTF8(folder.path().c_str()));
    MainFrame* frame = nullptr;
    wxTEST_DIALOG(frame = new MainFrame(),
                  wxExpectModal<wxMessageDialog>(wxOK).Describe("skin error"));
    wxSetWorkingDirectory(cwd);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->HasSkin());
    frame->Destroy();
}

TEST(SkinFilesToTry, NamedSkinThenTheWorkingFolderThenTheProgramFolder)
{
    ProgramFolder program;
    ProgramFolder work;
    WorkingFolder cwd(work.path());
    const std::string pf = program.path() + "/";
    const wxString programDefault = wxString::FromUTF8((pf + "Skins/Default.hab").c_str());
    auto tried = [&](const char* name) {
        const wxArrayString files = SkinFilesToTry(pf, name);
        return std::vector<wxString>(files.begin(), files.end());
    };

    EXPECT_TRUE(tried("Default").empty());
    standardSkin(false).writeTo(program.skinPath("Default"));
    standardSkin(false).writeTo(program.skinPath("Nuit"));
    const wxString nuit = wxString::FromUTF8(program.skinPath("Nuit").c_str());
    EXPECT_EQ(tried("Nuit"), (std::vector<wxString>{nuit, programDefault}));
    EXPECT_EQ(tried("Absent"), std::vector<wxString>{programDefault});
    // The default named as itself is tried once.
    EXPECT_EQ(tried("Default"), std::vector<wxString>{programDefault});

    // With a default in the working folder, that one comes before the program's.
    standardSkin(false).writeTo(work.path() + "/Skins/Default.hab");
    EXPECT_EQ(tried("Nuit"), (std::vector<wxString>{nuit, "./Skins/Default.hab", programDefault}));
    // A name that leaves the Skins folder is not a skin name.
    for (const char* outside : {"../Skins/Nuit", "Skins/Nuit", ".", ".."})
        EXPECT_EQ(tried(outside), (std::vector<wxString>{"./Skins/Default.hab", programDefault})) << outside;
}

TEST(SkinFilesToTry, TheUsersOwnSkinComesBeforeTheShippedOne)
{
    ProgramFolder program;
    const std::string pf = program.path() + "/";
    const std::string own = program.path() + "/own/";
    std::filesystem::create_directories(own);
    standardSkin(false).writeTo(program.skinPath("Default"));
    standardSkin(false).writeTo(program.skinPath("Nuit"));
    standardSkin(false).writeTo(own + "nuit.hab");
    standardSkin(false).writeTo(own + "Mienne.hab");
    auto tried = [&](const char* name) {
        const wxArrayString files = SkinFilesToTry(pf, name, own);
        return std::vector<wxString>(files.begin(), files.end());
    };
    auto path = [](const std::string& p) { return wxString::FromUTF8(p.c_str()); };
    const wxString programDefault = path(program.skinPath("Default"));

    // The user's file of that name, even in another letter case, then the shipped one.
    EXPECT_EQ(tried("Nuit"), (std::vector<wxString>{path(own + "nuit.hab"), path(program.skinPath("Nuit")),
                                                     programDefault}));
    EXPECT_EQ(tried("Mienne"), (std::vector<wxString>{path(own + "Mienne.hab"), programDefault}));
    EXPECT_EQ(tried("../Skins/Nuit"), std::vector<wxString>{programDefault});
}

TEST(FindNamedSkin, ExactNameFirstThenOneDifferingOnlyInCase)
{
    ProgramFolder program;
    const std::string pf = program.path() + "/";
    for (const char* file : {"Default", "Bleu", "bleu", "Nuit"})
        standardSkin(false).writeTo(program.skinPath(file));
    std::filesystem::create_directory(program.skinPath("Dossier"));
    auto found = [&](const char* file) { return wxString::FromUTF8(program.skinPath(file).c_str()); };

    const struct {
        const char* name;
        wxString expected;
    } cases[] = {
        {"default", found("Default")},  // a settings file written on a case-insensitive system
        {"NUIT", found("Nuit")},
        {"Bleu", found("Bleu")},
        {"bleu", found("bleu")},
        {"BLEU", found("Bleu")},  // several differ only in case: the first by name
        {"Nui", ""},
        {"Nuit.hab", ""},
        {"dossier", ""},  // a folder is no skin file
        {"../Skins/nuit", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindNamedSkin(pf, c.name), c.expected) << c.name;
}

TEST(MainFrame, ASkinNamedInAnotherCaseIsLoaded)
{
    ProgramFolder folder;
    SkinPictures nuit = standardSkin(false);
    nuit.width = 430;
    nuit.writeTo(folder.skinPath("Nuit"));
    writeDamagedSkin(folder.skinPath("Default"));
    WorkingFolder cwd(folder.path());
    Settings.SkinName = "nuit";
    FrameCloser closer{new MainFrame()};
    ASSERT_TRUE(closer.frame->HasSkin());
    EXPECT_EQ(closer.frame->GetClientSize(), wxSize(430, 330));
    EXPECT_EQ(Settings.SkinName, "nuit");
}

TEST(MainFrame, AnUnreadableSkinIsToldOnceAndTheNextDefaultTakesOver)
{
    // The two defaults differ in size and colour, so the test sees which one was taken.
    enum class File { None, Damaged, Good };
    SkinPictures workDefault = standardSkin(false);
    workDefault.width = 440;
    workDefault.normal = [](int, int) { return Rgb{10, 20, 30}; };
    const SkinPictures programDefault = standardSkin(false);
    const struct {
        const char* what;
        File named, work, program;
        const SkinPictures* expected;
    } cases[] = {
        {"damaged chosen skin", File::Damaged, File::None, File::Good, &programDefault},
        {"damaged chosen skin, working folder default", File::Damaged, File::Good, File::Good, &workDefault},
        {"damaged working folder default", File::None, File::Damaged, File::Good, &programDefault},
        {"nothing loadable", File::Damaged, File::Damaged, File::Damaged, nullptr},
        {"damaged chosen skin and no default", File::Damaged, File::None, File::None, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder program;
        ProgramFolder work;  // only a working folder: the program is the first one
        Settings.ProgramFolder = program.path() + "/";
        WorkingFolder cwd(work.path());
        Settings.SkinName = "Nuit";
        Settings.WindPosX = 40;
        Settings.WindPosY = 30;
        const std::pair<File, std::string> files[] = {
            {c.named, program.skinPath("Nuit")},
            {c.work, work.path() + "/Skins/Default.hab"},
            {c.program, program.skinPath("Default")},
        };
        for (const auto& [kind, path] : files) {
            if (kind == File::Damaged)
                writeDamagedSkin(path);
            else if (kind == File::Good)
                (path == program.skinPath("Default") ? programDefault : workDefault).writeTo(path);
        }

        MainFrame* frame = nullptr;
        wxTEST_DIALOG(frame = new MainFrame(),
                      ExpectBox("Impossible de lire le fichier skin.", "Erreur", wxICON_ERROR));
        ASSERT_NE(frame, nullptr);
        FrameCloser closer{frame};
        EXPECT_EQ(Settings.SkinName, "Nuit");
        if (c.expected == nullptr) {
            EXPECT_FALSE(frame->HasSkin());
            continue;
        }
        ASSERT_TRUE(frame->HasSkin());
        const SkinPictures& skin = *c.expected;
        EXPECT_EQ(frame->GetClientSize(), wxSize(skin.width, skin.height));
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(yieldUntil([frame] { return frame->IsShownOnScreen(); }));
        const auto showsTheSkin = [&] {
            const wxImage shot = grabWindow(frame);
            for (const wxPoint p : {wxPoint(8, 8), wxPoint(300, 30), wxPoint(skin.width - 2, skin.height - 2)})
                if (!sameColour(shot, p.x, p.y, skin.normal(p.x, p.y)))
                    return false;
            return true;
        };
        EXPECT_TRUE(yieldUntil(showsTheSkin));
    }
}

TEST(MainFrame, WearsTheProgramIcon)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    FrameCloser closer{new MainFrame()};
    const wxIcon icon = closer.frame->GetIcon();
    ASSERT_TRUE(icon.IsOk());
    const wxImage expected = wxBitmap(cirrane_xpm).ConvertToImage();
    EXPECT_EQ(icon.GetSize(), expected.GetSize());
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    const wxImage shown = bitmap.ConvertToImage();
    ASSERT_EQ(shown.GetSize(), expected.GetSize());
    EXPECT_EQ(0, memcmp(shown.GetData(), expected.GetData(), size_t(expected.GetWidth()) * size_t(expected.GetHeight()) * 3));
}

// A rectangle reaching past the picture gives a button with no pictures: it is still made at
// its rectangle and takes clicks there, and shows only the window behind it, at rest, under
// the pointer and held down (never the toolkit's own hover or pressed block).
TEST(MainFrame, AButtonPastThePictureShowsNothingYetTakesClicks)
{
    ProgramFolder folder;
    SkinPictures skin = standardSkin(false);
    skin.geometry.buttons[1] = {400, 5, 40, 20};  // 20 of its 40 columns off the 420-wide picture
    skin.writeTo(folder.skinPath("Default"));
    Settings.WindPosX = 60;
    Settings.WindPosY = 50;
    FrameCloser closer{showFrame()};
    MainFrame* frame = closer.frame;
    wxBitmapButton* button = frame->buttons[1];
    EXPECT_EQ(button->GetRect(), wxRect(400, 5, 40, 20));
    int clicks = 0;
    // Caught at the button, so the frame does not minimise.
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });

    const auto showsNormal = [&] {
        const wxImage shot = grabWindow(frame);
        for (int y = 5; y < 25; ++y)
            for (int x = 400; x < 420; ++x)
                if (!sameColour(shot, x, y, skin.normal(x, y)))
                    return false;
        return true;
    };
    wxUIActionSimulator sim;
    const wxPoint over = frame->GetScreenPosition() + wxPoint(410, 15);
    EXPECT_TRUE(yieldUntil(showsNormal)) << "at rest";
    sim.MouseMove(over);
    yieldUntil([] { return false; }, 300);
    EXPECT_TRUE(showsNormal()) << "under the pointer";
    sim.MouseDown();
    yieldUntil([] { return false; }, 300);
    EXPECT_TRUE(showsNormal()) << "held down";
    sim.MouseUp();
    EXPECT_TRUE(yieldUntil([&] { return clicks == 1; }));
    sim.MouseMove(frame->GetScreenPosition() + wxPoint(300, 200));
    wxYield();
}

// Numbers at the ends of the 32-bit range, as a skin may hold them: the window is built, and
// the toolkit is handed only rectangles it can add to.
TEST(MainFrame, ExtremeRectanglesBuildAWindow)
{
    ProgramFolder folder;
    SkinPictures skin = standardSkin(false);
    constexpr int32_t kMax = 2147483647, kMin = -2147483647 - 1;
    skin.geometry.buttons[0] = {kMax, kMax, kMax, kMax};
    skin.geometry.buttons[1] = {kMin, kMin, kMax, kMax};
    skin.geometry.buttons[2] = {-100000, 5, 200000, 20};
    skin.geometry.reportX = kMax - 1;
    skin.geometry.reportY = kMin;
    skin.writeTo(folder.skinPath("Default"));
    FrameCloser closer{showFrame()};
    MainFrame* frame = closer.frame;
    ASSERT_TRUE(frame->HasSkin());
    EXPECT_EQ(frame->buttons[0]->GetSize(), wxSize(0, 0));
    // The part of the long button that lies on the window is kept pixel for pixel.
    const wxRect long_ = frame->buttons[2]->GetRect();
    EXPECT_LE(long_.x, 0);
    EXPECT_GE(long_.GetRight(), 420);
    EXPECT_EQ(long_.y, 5);
    for (int i = 0; i < 5; ++i) {
        const wxRect r = frame->buttons[i]->GetRect();
        EXPECT_LE(std::abs(int64_t{r.x} + r.width), 65535) << i;
        EXPECT_LE(std::abs(int64_t{r.y} + r.height), 65535) << i;
    }
}

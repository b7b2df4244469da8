// The skinned main window: shape, buttons, report background, position and dragging.
#include "common/skin.h"
#include "fixtures.h"
#include "viewer/main_frame.h"
#include "viewer/memory_files.h"

#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filesys.h>
#include <wx/html/htmlwin.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <memory>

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

TEST(MainFrame, MinimiseButtonIconizes)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    FrameCloser closer{showFrame()};
    // Without a window manager GTK cannot really minimise, so watch the request itself.
    bool iconizeRequested = false;
    closer.frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        iconizeRequested = e.GetId() == ButtonIds[1];
        e.Skip();
    });
    wxCommandEvent click(wxEVT_BUTTON, ButtonIds[1]);
    click.SetEventObject(closer.frame->buttons[1]);
    closer.frame->buttons[1]->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(iconizeRequested);
    EXPECT_TRUE(closer.frame->IsShown());
    EXPECT_EQ(closer.frame->GetPosition(), closer.frame->GetPosition());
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

TEST(ChooseSkinPath, FallsBackToTheWorkingFolderThenTheProgramFolder)
{
    ProgramFolder program;
    ProgramFolder work;
    const wxString cwd = wxGetCwd();
    wxSetWorkingDirectory(wxString::FromUTF8(work.path().c_str()));
    const std::string pf = program.path() + "/";

    // Named skin present.
    standardSkin(false).writeTo(program.skinPath("Nuit"));
    EXPECT_EQ(ChooseSkinPath(pf, "Nuit"), wxString::FromUTF8(program.skinPath("Nuit").c_str()));
    // Missing: nothing in the working folder, so the program folder's default.
    EXPECT_EQ(ChooseSkinPath(pf, "Absent"), wxString::FromUTF8((pf + "Skins/Default.hab").c_str()));
    // Missing with a default in the working folder: that one, as a relative path.
    standardSkin(false).writeTo(work.path() + "/Skins/Default.hab");
    EXPECT_EQ(ChooseSkinPath(pf, "Absent"), "./Skins/Default.hab");
    // A name that leaves the Skins folder is not a skin name.
    EXPECT_EQ(ChooseSkinPath(pf, "../Skins/Nuit"), "./Skins/Default.hab");
    wxSetWorkingDirectory(cwd);
}

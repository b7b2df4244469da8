// The main window without a mouse and for screen readers: names, keys, Tab, focus pictures,
// and what the report view tells assistive technology. Keys are real X key events.
#include "forecast_fixtures.h"
#include "viewer/accessibility.h"
#include "viewer/main_frame.h"
#include "viewer/report_view.h"
#include "viewer/transfer_library.h"

#include <wx/bmpbuttn.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace fixtures;

namespace {

// Runs the event loop until `done` holds or the time is up. A loop of its own rather than
// yields: the refresh a key starts yields between its blocks, and yields do not nest.
bool runEventsUntil(const std::function<bool()>& done, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done() || std::chrono::steady_clock::now() > end)
            loop.Exit();
    });
    timer.Start(10);
    loop.Run();
    return done();
}

const char* const kButtonNames[5] = {"Fermer", "Réduire", "Réglages", "Actualiser", "A propos de Cirrane"};

// A shown main window with the keyboard: X sends keys to the window under the pointer, so
// the pointer rests on its background, away from the buttons and the report.
class KeyboardWindow {
public:
    explicit KeyboardWindow(bool withHover = false)
    {
        standardSkin(withHover).writeTo(folder_.skinPath("Default"));
        Settings.WindPosX = 100;
        Settings.WindPosY = 100;
        frame = new MainFrame();
        frame->Show();
        frame->Raise();
        yieldUntil([this] { return frame->IsShownOnScreen(); });
        wxUIActionSimulator().MouseMove(frame->ClientToScreen(wxPoint(300, 20)));
        yieldUntil([this] { return frame->IsActive() && wxWindow::FindFocus() != nullptr; });
    }
    ~KeyboardWindow()
    {
        if (frame)
            frame->Destroy();
        wxYield();
    }
    KeyboardWindow(const KeyboardWindow&) = delete;
    KeyboardWindow& operator=(const KeyboardWindow&) = delete;

    // Sends the key and lets the window handle it.
    void press(int keyCode, int modifiers = wxMOD_NONE) const
    {
        wxUIActionSimulator().Char(keyCode, modifiers);
        runEventsUntil([] { return false; }, 60);
    }

    // The identifiers of the buttons "clicked" while it lives, instead of running them.
    std::vector<int> caughtClicks()
    {
        if (!catching_) {
            frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { clicks_.push_back(event.GetId()); });
            catching_ = true;
        }
        std::vector<int> seen;
        seen.swap(clicks_);
        return seen;
    }

    wxWeakRef<MainFrame> frame;

private:
    ProgramFolder folder_;
    bool catching_ = false;
    std::vector<int> clicks_;
};

bool sameColour(const wxImage& image, int x, int y, Rgb c)
{
    return image.GetRed(x, y) == c.r && image.GetGreen(x, y) == c.g && image.GetBlue(x, y) == c.b;
}

}  // namespace

TEST(Keyboard, TheWindowAndItsButtonsAreNamedWhileTheTitleStays)
{
    KeyboardWindow window;
    MainFrame* frame = window.frame;
    EXPECT_EQ(frame->GetTitle(), "wxWidgets");
    EXPECT_EQ(AccessibleName(frame), "Cirrane");
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(frame->buttons[i]->GetToolTip(), nullptr) << i;
        EXPECT_EQ(frame->buttons[i]->GetToolTip()->GetTip(), wxString::FromUTF8(kButtonNames[i])) << i;
        EXPECT_EQ(AccessibleName(frame->buttons[i]), wxString::FromUTF8(kButtonNames[i])) << i;
        EXPECT_FALSE(FocusOnClick(frame->buttons[i])) << i;
    }
    EXPECT_EQ(AccessibleName(frame->htmlWindow), wxString::FromUTF8("Prévisions"));
}

TEST(Keyboard, EachCommandKeyClicksItsButton)
{
    KeyboardWindow window;
    window.caughtClicks();
    const struct {
        int key;
        int modifiers;
        int button;
    } cases[] = {
        {WXK_F5, wxMOD_NONE, 3}, {'R', wxMOD_CONTROL, 3}, {',', wxMOD_CONTROL, 2},
        {WXK_F1, wxMOD_NONE, 4}, {'Q', wxMOD_CONTROL, 0}, {'M', wxMOD_CONTROL, 1},
    };
    for (const auto& c : cases) {
        window.press(c.key, c.modifiers);
        EXPECT_EQ(window.caughtClicks(), std::vector<int>{ButtonIds[c.button]}) << "key " << c.key;
    }
    // Without Ctrl the letters are no command.
    window.press('Q');
    window.press('R');
    EXPECT_TRUE(window.caughtClicks().empty());
}

TEST(Keyboard, CtrlQClosesTheWindowAsTheCloseButtonDoes)
{
    KeyboardWindow window;
    window.press('Q', wxMOD_CONTROL);
    EXPECT_TRUE(yieldUntil([&] { return !window.frame; }));
}

TEST(Keyboard, CtrlArrowsMoveTheWindowAndKeepItsPlaceAsADragDoes)
{
    KeyboardWindow window;
    MainFrame* frame = window.frame;
    const struct {
        int key;
        int modifiers;
        wxPoint by;
    } cases[] = {
        {WXK_RIGHT, wxMOD_CONTROL, {1, 0}},
        {WXK_DOWN, wxMOD_CONTROL, {0, 1}},
        {WXK_LEFT, wxMOD_CONTROL | wxMOD_SHIFT, {-10, 0}},
        {WXK_UP, wxMOD_CONTROL | wxMOD_SHIFT, {0, -10}},
        {WXK_LEFT, wxMOD_CONTROL, {-1, 0}},
        {WXK_DOWN, wxMOD_CONTROL | wxMOD_SHIFT, {0, 10}},
    };
    for (const auto& c : cases) {
        const wxPoint from = frame->GetPosition();
        // The pointer follows, so the keys keep reaching the window.
        wxUIActionSimulator().MouseMove(frame->ClientToScreen(wxPoint(300, 20)) + c.by);
        window.press(c.key, c.modifiers);
        EXPECT_TRUE(yieldUntil([&] { return frame->GetPosition() == from + c.by; }))
            << "key " << c.key << ": " << frame->GetPosition().x << "," << frame->GetPosition().y;
        EXPECT_EQ(Settings.WindPosX, from.x + c.by.x);
        EXPECT_EQ(Settings.WindPosY, from.y + c.by.y);
    }
    // An arrow alone does not move the window.
    const wxPoint still = frame->GetPosition();
    window.press(WXK_RIGHT);
    EXPECT_EQ(frame->GetPosition(), still);
}

TEST(Keyboard, TabWalksTheButtonsInIndexOrderAndSpaceOrEnterPressesOne)
{
    KeyboardWindow window;
    MainFrame* frame = window.frame;
    window.caughtClicks();
    // The window opens with the keyboard on the report, so no button shows its focus picture.
    EXPECT_EQ(wxWindow::FindFocus(), frame->htmlWindow);
    for (int i = 0; i < 5; ++i) {
        window.press(WXK_TAB);
        EXPECT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == frame->buttons[i]; })) << i;
    }
    window.press(WXK_TAB);
    EXPECT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == frame->htmlWindow; }));
    window.press(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == frame->buttons[4]; }));
    window.press(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == frame->buttons[3]; }));
    EXPECT_TRUE(window.caughtClicks().empty());

    window.press(WXK_SPACE);
    EXPECT_TRUE(yieldUntil([&] { return window.caughtClicks() == std::vector<int>{ButtonIds[3]}; }));
    window.press(WXK_RETURN);
    EXPECT_TRUE(yieldUntil([&] { return window.caughtClicks() == std::vector<int>{ButtonIds[3]}; }));
}

TEST(Keyboard, AClickLeavesTheFocusWhereItWas)
{
    KeyboardWindow window;
    MainFrame* frame = window.frame;
    window.caughtClicks();
    wxUIActionSimulator sim;
    sim.MouseMove(frame->buttons[1]->GetScreenRect().GetPosition() + wxPoint(10, 10));
    yieldUntil([] { return false; }, 60);
    sim.MouseClick();
    EXPECT_TRUE(yieldUntil([&] { return window.caughtClicks() == std::vector<int>{ButtonIds[1]}; }));
    EXPECT_EQ(wxWindow::FindFocus(), frame->htmlWindow);
}

TEST(Keyboard, TheFocusedButtonShowsItsHoverPictureOrAnOutline)
{
    for (const bool withHover : {true, false}) {
        SCOPED_TRACE(withHover ? "hover pictures" : "no hover picture");
        KeyboardWindow window(withHover);
        for (int i = 0; i < 5; ++i) {
            const wxImage focused = window.frame->buttons[i]->GetBitmapFocus().ConvertToImage();
            ASSERT_TRUE(focused.IsOk()) << i;
            ASSERT_EQ(focused.GetSize(), wxSize(20, 20));
            const int x = 10 + 30 * i;
            if (withHover) {
                EXPECT_TRUE(sameColour(focused, 5, 5, {0, 0, 250})) << i;
                EXPECT_TRUE(sameColour(focused, 0, 0, {0, 0, 250})) << i;
                continue;
            }
            // The normal picture inside, a one-pixel frame in the ink that stands out from it.
            const Rgb normal = standardSkin(false).normal(x + 5, 5 + 5);
            EXPECT_TRUE(sameColour(focused, 5, 5, normal)) << i;
            EXPECT_TRUE(sameColour(focused, 1, 1, standardSkin(false).normal(x + 1, 5 + 1))) << i;
            for (const wxPoint p : {wxPoint(0, 0), wxPoint(19, 0), wxPoint(0, 19), wxPoint(19, 19), wxPoint(10, 0)})
                EXPECT_TRUE(sameColour(focused, p.x, p.y, {255, 255, 255})) << i << " at " << p.x << "," << p.y;
        }
    }
}

TEST(ReportView, TellsWhatItShowsAfterEachPage)
{
    KeyboardWindow window;
    wxHtmlWindow* view = window.frame->htmlWindow;
    EXPECT_EQ(AccessibleDescription(view), "");

    view->SetPage("<html><body background=\"memory:HtmlBkgrnd.bmp\"><center><b>&nbsp;<br>Chargement en cours,"
                  "<br>patientez...<br><img src=\"memory:prgbar.gif\"></b></center></body></html>");
    EXPECT_EQ(AccessibleDescription(view), "Chargement en cours");

    view->SetPage(wxString::FromUTF8("<html><body><table><tr><td>&nbsp;</td><td><b>Lyon</b></td></tr></table>"
                                     "Soleil :  07h12   -  18h40<br><br>  <br>Températures : mini 1°C</body></html>"));
    EXPECT_EQ(AccessibleDescription(view),
              wxString::FromUTF8("Lyon\nSoleil : 07h12 - 18h40\nTempératures : mini 1°C"));
}

TEST(ReportView, AfterARefreshTheDescriptionIsTheReport)
{
    LocalService service;
    KeyboardWindow window;
    std::filesystem::copy_file(std::string(CIRRANE_SOURCE_DIR) + "/data/modele.txt",
                               Settings.ProgramFolder + "modele.txt");
    Settings.TownCode = 1004;
    std::vector<wxString> seen;
    window.frame->htmlWindow->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        seen.push_back(AccessibleDescription(window.frame->htmlWindow));
        event.Skip();
    });
    window.press(WXK_F5);
    ASSERT_TRUE(runEventsUntil([&] { return window.frame->htmlWindow->GetOpenedPage() == "memory:Page.htm"; }, 10000));
    EXPECT_EQ(service.server.totalRequests(), 6);

    const wxString described = AccessibleDescription(window.frame->htmlWindow);
    for (const char* part : {"Ambérieu-en-Bugey", "mini 1°C / maxi 11°C", "SO · 35 km/h", "Soleil :", "Températures :"})
        EXPECT_TRUE(described.Contains(wxString::FromUTF8(part))) << part << " in " << described.utf8_str();
    EXPECT_NE(std::find(seen.begin(), seen.end(), wxString::FromUTF8("Chargement en cours")), seen.end())
        << "the loading state was never told";
}

TEST(TransferLibrary, WithoutTheLibraryARefreshFailsAsOneThatCannotConnect)
{
    LocalService service;
    const std::string saved = TransferLibraryName();
    TransferLibraryName() = "libcirrane-absent-transfer.so.4";
    int result = 1;
    wxTEST_DIALOG(result = forecast.DownloadPage(), connectionImpossible());
    TransferLibraryName() = saved;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(service.server.totalRequests(), 0);
    ASSERT_NE(OpenTransferLibrary(), nullptr);
    EXPECT_EQ(forecast.DownloadPage(), 1);
}

// The refresh button's whole workflow in a real main window against the loopback service.
#include "common/wx_text.h"
#include "forecast_fixtures.h"
#include "viewer/main_frame.h"
#include "common/memory_files.h"
#include "tests/support/hostile_pictures.h"

#include <wx/bmpbuttn.h>
#include <wx/html/htmlwin.h>
#include <wx/weakref.h>

using namespace fixtures;
using testsupport::ForecastServer;

namespace {

const char* const kOfflineText =
    "Cirrane n'a détecté aucune connection active à internet.\n"
    "Vous devez d'abord établir cette connection avant de pouvoir actualiser les données.";

// A program folder with a skin and the shipped report template, and a shown main window.
class RefreshWindow {
public:
    RefreshWindow()
    {
        standardSkin(false).writeTo(folder_.skinPath("Default"));
        std::filesystem::copy_file(std::string(CIRRANE_SOURCE_DIR) + "/data/modele.txt",
                                   folder_.path() + "/modele.txt");
        frame = new MainFrame();
        frame->Show();
        yieldUntil([this] { return frame->IsShownOnScreen(); });
    }
    ~RefreshWindow()
    {
        if (frame)
            frame->Destroy();
        wxYield();
    }
    RefreshWindow(const RefreshWindow&) = delete;
    RefreshWindow& operator=(const RefreshWindow&) = delete;

    // What the refresh button's click does; returns when the refresh is over.
    void click() const
    {
        wxCommandEvent event(wxEVT_BUTTON, ButtonIds[3]);
        event.SetEventObject(frame->buttons[3]);
        frame->buttons[3]->GetEventHandler()->ProcessEvent(event);
    }

    wxString shownText() const { return frame->htmlWindow->ToText(); }
    wxString openedPage() const { return frame->htmlWindow->GetOpenedPage(); }

    wxWeakRef<MainFrame> frame;

private:
    ProgramFolder folder_;
};

wxString townName(int32_t code)
{
    std::string name = testsupport::fakeTownFor(code).town;
    return ToWx(name).Trim(false);
}

// A refresh whose five pictures all fail: one box each, the report shown without them.
void refreshLosingEveryPicture(const RefreshWindow& window, int32_t code)
{
    wxTEST_DIALOG(window.click(), connectionImpossible(), connectionImpossible(), connectionImpossible(),
                  connectionImpossible(), connectionImpossible());
    EXPECT_EQ(window.openedPage(), "memory:Page.htm");
    EXPECT_TRUE(window.shownText().Contains(townName(code)));
    for (const char* name : kPictureNames)
        EXPECT_FALSE(MemoryFileExists(name)) << name;
}

ExpectBox pageNotLoaded()
{
    return ExpectBox("Erreur lors du chargement de la page.", "Erreur", wxICON_EXCLAMATION);
}

}  // namespace

TEST(Refresh, BeforeAnyClickTheViewShowsTheEmptyBackgroundPage)
{
    LocalService service;
    RefreshWindow window;
    EXPECT_EQ(window.shownText(), "");
    EXPECT_EQ(service.server.totalRequests(), 0);
}

TEST(Refresh, ShowsTheReportOfTheChosenTownWithItsPictures)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 1004;
    window.click();

    EXPECT_EQ(window.openedPage(), "memory:Page.htm");
    const wxString text = window.shownText();
    EXPECT_TRUE(text.Contains(wxString::FromUTF8("Ambérieu-en-Bugey"))) << text.utf8_str();
    EXPECT_TRUE(text.Contains(wxString::FromUTF8("mini 1°C / maxi 11°C"))) << text.utf8_str();
    EXPECT_TRUE(text.Contains(wxString::FromUTF8("SO · 35 km/h"))) << text.utf8_str();
    EXPECT_EQ(service.server.totalRequests(), 6);
    EXPECT_EQ(memoryFileBytes("img0.gif"), testsupport::gifFor("/" + testsupport::fakeTownFor(1004).picture));
}

TEST(Refresh, TwoRefreshesForTwoTownsShowTheSecondTown)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 1004;
    window.click();
    ASSERT_TRUE(window.shownText().Contains(townName(1004)));

    Settings.TownCode = 31555;
    window.click();
    EXPECT_TRUE(window.shownText().Contains(townName(31555))) << window.shownText().utf8_str();
    EXPECT_FALSE(window.shownText().Contains(townName(1004)));
    const testsupport::FakeTown second = testsupport::fakeTownFor(31555);
    EXPECT_EQ(memoryFileBytes("img0.gif"), testsupport::gifFor("/" + second.picture));
    EXPECT_EQ(memoryFileBytes("img4.gif"), testsupport::gifFor("/" + second.slotPicture[3]));
}

TEST(Refresh, OfflineOnlySaysSoAndLeavesTheViewAlone)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 1004;
    window.click();
    const wxString before = window.shownText();
    ASSERT_TRUE(before.Contains(townName(1004)));

    // Only a service elsewhere than on this machine is worth asking about the connection.
    SetServiceBaseUrl("http://meteo.example.org/");
    wxGetApp().onlineProbe = [] { return false; };
    Settings.TownCode = 31555;
    wxTEST_DIALOG(window.click(), ExpectBox(kOfflineText, "Pas de connection...", wxICON_EXCLAMATION));
    EXPECT_EQ(window.openedPage(), "memory:Page.htm");
    EXPECT_EQ(window.shownText(), before);
    EXPECT_EQ(service.server.totalRequests(), 6);
}

TEST(Refresh, AServiceOnThisMachineIsAskedEvenOffline)
{
    LocalService service;
    RefreshWindow window;
    bool asked = false;
    wxGetApp().onlineProbe = [&asked] {
        asked = true;
        return false;
    };
    const std::string port = std::to_string(service.server.port());
    int requests = 0;
    for (const std::string& base : {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/",
                                    "http://LOCALHOST:" + port + "/"}) {
        SCOPED_TRACE(base);
        SetServiceBaseUrl(base);
        Settings.TownCode = requests == 0 ? 1004 : 31555;
        window.click();
        requests += 6;
        EXPECT_EQ(window.openedPage(), "memory:Page.htm");
        EXPECT_TRUE(window.shownText().Contains(townName(Settings.TownCode))) << window.shownText().utf8_str();
        EXPECT_EQ(service.server.totalRequests(), requests);
    }
    EXPECT_FALSE(asked);
}

TEST(Refresh, APageThatCannotBeFetchedEndsOnTheErrorPage)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 1004;
    service.server.setMode(ForecastServer::Mode::NotFound);
    wxTEST_DIALOG(window.click(), connectionImpossible(), pageNotLoaded());
    EXPECT_EQ(window.openedPage(), "");
    EXPECT_TRUE(window.shownText().Contains(wxString::FromUTF8("Erreur lors de la lecture des données")))
        << window.shownText().utf8_str();
    EXPECT_EQ(service.server.totalRequests(), 1);
}

TEST(Refresh, MissingPicturesAreToldOneByOneAndTheReportStillShows)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 74093;
    const testsupport::FakeTown town = testsupport::fakeTownFor(74093);
    service.server.setPathMode("/" + town.picture, ForecastServer::Mode::NotFound);
    for (const std::string& path : town.slotPicture)
        service.server.setPathMode("/" + path, ForecastServer::Mode::NotFound);

    refreshLosingEveryPicture(window, 74093);
}

TEST(Refresh, HostilePicturesAreToldOneByOneAndTheNextRefreshWorks)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 74093;
    const testsupport::FakeTown town = testsupport::fakeTownFor(74093);
    const auto hostile = testsupport::hostilePictures();
    const std::string paths[5] = {town.picture, town.slotPicture[0], town.slotPicture[1], town.slotPicture[2],
                                  town.slotPicture[3]};
    for (int i = 0; i < 5; ++i)
        service.server.setBody("/" + paths[i], hostile[size_t(i)], "image/gif");

    refreshLosingEveryPicture(window, 74093);

    service.server.clearBodies();
    window.click();
    EXPECT_TRUE(window.shownText().Contains(townName(74093)));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(memoryFileBytes(kPictureNames[i]), testsupport::gifFor("/" + paths[i])) << kPictureNames[i];
}

TEST(Refresh, APictureTheViewCannotReadIsLeftOutWithoutAWord)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 74093;
    // A refresh stores only pictures; an unreadable file of a picture's name can only be one
    // that was there before and that this refresh could not replace.
    const std::string notAPicture = "<html><body>Page introuvable</body></html>";
    ReplaceMemoryFile("img0.gif", notAPicture.data(), notAPicture.size());
    service.server.setPathMode("/" + testsupport::fakeTownFor(74093).picture, ForecastServer::Mode::NotFound);

    LoggedErrors errors;
    wxTEST_DIALOG(window.click(), connectionImpossible());
    EXPECT_EQ(window.openedPage(), "memory:Page.htm");
    EXPECT_TRUE(window.shownText().Contains(townName(74093)));
    EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

TEST(Refresh, AClickDuringARefreshIsIgnored)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 1004;
    // The page trickles in, so the window's events run between its blocks.
    service.server.setSlowPace(256, std::chrono::milliseconds(20));
    service.server.setPathMode(testsupport::forecastPagePath(1004), ForecastServer::Mode::Slow);

    bool clickedAgain = false;
    wxString shownMeanwhile;
    window.frame->CallAfter([&] {
        shownMeanwhile = window.shownText();
        window.click();
        clickedAgain = true;
    });
    window.click();

    ASSERT_TRUE(clickedAgain);
    EXPECT_TRUE(shownMeanwhile.Contains("Chargement en cours,")) << shownMeanwhile.utf8_str();
    EXPECT_EQ(service.server.requestCount(testsupport::forecastPagePath(1004)), 1);
    EXPECT_EQ(service.server.totalRequests(), 6);
    EXPECT_TRUE(window.shownText().Contains(townName(1004)));

    // Once it is over, the button works again.
    Settings.TownCode = 31555;
    window.click();
    EXPECT_TRUE(window.shownText().Contains(townName(31555)));
}

TEST(Refresh, ClosingTheWindowDuringARefreshDropsItQuietly)
{
    LocalService service;
    RefreshWindow window;
    Settings.TownCode = 1004;
    // Without the close cutting the wait short, the transfer would end on its total time and
    // show a message box, which fails the test.
    CurrentTransferLimits().socketTimeoutSeconds = 600;
    CurrentTransferLimits().totalTime = std::chrono::seconds(5);
    service.server.setPathMode(testsupport::forecastPagePath(1004), ForecastServer::Mode::Hang);

    bool stillThereAfterClose = false;
    window.frame->CallAfter([&] {
        // Closed once the request is out, so the refresh is really waiting for the service.
        service.server.waitForRequests(testsupport::forecastPagePath(1004), 1, std::chrono::seconds(3));
        window.frame->Close();
        stillThereAfterClose = window.frame && !window.frame->IsBeingDeleted();
    });
    window.click();

    // The close waited for the refresh, which ended without a message box; then it went ahead.
    EXPECT_TRUE(stillThereAfterClose);
    EXPECT_TRUE(yieldUntil([&] { return !window.frame; }));
    EXPECT_EQ(service.server.totalRequests(), 1);
}

// The whole chain: the viewer's refresh against the relay program, itself against a fake upstream.
#include "common/wx_text.h"
#include "forecast_fixtures.h"
#include "relay/core/open_meteo.h"
#include "tests/support/fake_upstream.h"
#include "tests/support/scratch_files.h"
#include "viewer/main_frame.h"

#include <wx/bmpbuttn.h>
#include <wx/html/htmlwin.h>
#include <wx/weakref.h>

#include <csignal>
#include <ctime>
#include <optional>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace fixtures;

namespace {

// cirrane-relais as a child process on a free loopback port, stopped by SIGTERM.
class RelayProcess {
public:
    RelayProcess(const std::string& upstream, const std::string& cacheDir)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = RELAY_PROGRAM;
        std::vector<std::string> args = {program, "--listen", "127.0.0.1:0", "--forecast-url", upstream,
                                         "--geo-url", upstream, "--cache-dir", cacheDir};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);

        // The ready line names the port that was given.
        std::string line;
        char c = 0;
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        const std::string marker = "listening on ";
        const size_t at = line.find(marker);
        if (at != std::string::npos)
            baseUrl_ = line.substr(at + marker.size());
    }
    ~RelayProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    // "http://127.0.0.1:<port>/", empty when it did not start.
    const std::string& baseUrl() const { return baseUrl_; }

private:
    pid_t pid_ = -1;
    std::string baseUrl_;
};

std::string shipped(const std::string& picturePath)
{
    const std::string name = picturePath.substr(picturePath.rfind('/') + 1);
    return testsupport::readBytes(std::string(CIRRANE_SOURCE_DIR) + "/data/relais/pictos/" + name);
}

} // namespace

TEST(RelayRefresh, TheReportShowsTheRelaysForecastWithItsPictures)
{
    // The relay dates its page by its own clock at the fetch, in the place's zone; the fake upstream
    // answers for the time of the call.
    testsupport::FakeUpstream upstream;
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    std::filesystem::copy_file(std::string(CIRRANE_SOURCE_DIR) + "/data/modele.txt", folder.path() + "/modele.txt");
    RelayProcess relay(upstream.baseUrl(), folder.path() + "/relay-cache");
    ASSERT_FALSE(relay.baseUrl().empty());

    // The service addresses, the on-line answer and the memory files are this test's, as in the
    // other refresh tests; only the base address changes to the relay's.
    LocalService service;
    SetServiceBaseUrl(relay.baseUrl());
    Settings.TownCode = 74093;
    wxWeakRef<MainFrame> frame = new MainFrame();
    frame->Show();
    const int64_t before = std::time(nullptr);
    wxCommandEvent click(wxEVT_BUTTON, ButtonIds[3]);
    click.SetEventObject(frame->buttons[3]);
    frame->buttons[3]->GetEventHandler()->ProcessEvent(click);
    const int64_t after = std::time(nullptr);

    // What the relay makes of the same answer at the minute it fetched it, to compare the report
    // with: the page depends on that minute only, and the refresh spans two minutes at most.
    relay::PlaceNames names;
    names.code = 74093;
    names.department = "74";
    names.town = "Cran-Gevrier";
    names.station = "Annecy";
    const auto utf8 = [](const std::string& cp1252) { return std::string(ToWx(cp1252).utf8_str()); };
    const std::string text(frame->htmlWindow->ToText().utf8_str());
    std::optional<relay::PageValues> expected;
    for (const int64_t fetchedAt : {before, after}) {
        std::string why;
        expected = relay::pageValuesFromAnswer(testsupport::forecastAnswer(fetchedAt, "Europe/Paris").dump(), names,
                                               "Europe/Paris", fetchedAt, why);
        ASSERT_TRUE(expected) << why;
        if (text.find(utf8("Mis \xE0 jour le " + expected->update)) != std::string::npos)
            break;
    }
    for (const std::string& shown : {std::string("Cran-Gevrier"), std::string("Station de référence : Annecy"),
                                     utf8(expected->date), utf8("Mis \xE0 jour le " + expected->update),
                                     std::string("Données : Météo-France (Licence Ouverte 2.0), Open-Meteo.com (CC BY 4.0)"),
                                     std::string("18h00"), std::string("00h00"), std::string("06h00"),
                                     std::string("12h00")})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " not in:\n" << text;
    EXPECT_NE(text.find(utf8(expected->temperatures)), std::string::npos) << text;
    EXPECT_NE(text.find(utf8(expected->sun)), std::string::npos) << text;
    for (size_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(forecast.SlotTemp[slot], expected->slotTemp[slot]);
        EXPECT_EQ(forecast.WindDir[slot], expected->windDir[slot]);
        EXPECT_NE(text.find(expected->windDir[slot] + " · "), std::string::npos) << text;
    }

    // The five pictures are the relay's own, byte for byte.
    EXPECT_EQ(memoryFileBytes("img0.gif"), shipped(expected->picture));
    for (size_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(memoryFileBytes(kPictureNames[slot + 1]), shipped(expected->slotPicture[slot])) << slot;
    EXPECT_EQ(upstream.requestCount(testsupport::FakeUpstream::communePath("74010")), 1);
    EXPECT_EQ(upstream.requestCount(testsupport::FakeUpstream::kForecastPath), 1);

    frame->Destroy();
    wxYield();
}

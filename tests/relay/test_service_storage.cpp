// What the service keeps on disk and in memory: restarts, damaged entries, bounds, pruning, clocks and upstreams kept apart.
#include "service_test_fixture.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace relay_test;

// ---- Restarts and the disk -------------------------------------------------------------------

TEST_F(RelayServiceTest, RestartKeepsPagesAndCentres)
{
    const relay::Answer first = makeService()->page("FR74093");
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(upstream.totalCalls(), 2);

    // Fresh: served from disk without a call, with what is left of its freshness.
    now += 600;
    const relay::Answer fresh = makeService()->page("FR74093");
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.maxAge, kFresh - 600);
    EXPECT_EQ(fresh.body, first.body);
    EXPECT_EQ(upstream.totalCalls(), 2);

    // Stale and the upstream down: the stored page is the fallback.
    upstream.script(kForecastPrefix, httpAnswer(503, ""));
    now += 3 * 60 * 60;
    const relay::Answer stale = makeService()->page("FR74093");
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.maxAge, 60);
    EXPECT_EQ(stale.body, first.body);

    // The centre is never asked again, for the delegated commune nor for its chef-lieu.
    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
    EXPECT_EQ(makeService()->page("FR74093").maxAge, kFresh);
    EXPECT_EQ(makeService()->page("FR74010").status, 200);
    EXPECT_EQ(upstream.calls(kGeoBase), 1);

    // Past one day nothing stored is served.
    upstream.script(kForecastPrefix, httpAnswer(503, ""));
    now += kStale + 1;
    EXPECT_EQ(makeService()->page("FR74093").status, 502);
}

TEST_F(RelayServiceTest, StoredEntriesThatNoLongerReadCountAsAbsent)
{
    struct Damage {
        const char* name;
        bool forecast; // which entry is damaged: the forecast's or the centre's
        std::function<void(const relay::DiskCache&, const std::filesystem::path&)> apply;
    };
    const Damage damages[] = {
        {"forecast file cut short", true,
         [](const relay::DiskCache&, const std::filesystem::path& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) - 10);
         }},
        {"forecast file grown", true,
         [](const relay::DiskCache&, const std::filesystem::path& file) {
             testsupport::writeBytes(file, testsupport::readBytes(file) + " ");
         }},
        {"forecast JSON unusable", true,
         [this](const relay::DiskCache& cache, const std::filesystem::path&) {
             ASSERT_TRUE(cache.write("forecast-74010", {now.load(), R"({"current":{}})"}));
         }},
        {"centre file emptied", false,
         [](const relay::DiskCache&, const std::filesystem::path& file) { testsupport::writeBytes(file, ""); }},
        {"centre JSON without centre", false,
         [this](const relay::DiskCache& cache, const std::filesystem::path&) {
             ASSERT_TRUE(cache.write("hall-74010", {now.load(), R"({"nom":"Annecy"})"}));
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TempFolder own;
        now = kStart;
        upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
        ASSERT_EQ(makeService(own.str())->page("FR74093").status, 200);
        const std::filesystem::path file =
            upstreamFolder(own.path()) / (damage.forecast ? "forecast-74010.cache" : "hall-74010.cache");
        ASSERT_TRUE(std::filesystem::exists(file));
        damage.apply(relay::DiskCache(upstreamFolder(own.path()).string()), file);

        upstream.script(kForecastPrefix, httpAnswer(503, ""));
        const int geoBefore = upstream.calls(kGeoBase);
        const int forecastBefore = upstream.calls(kForecastPrefix);
        if (damage.forecast) {
            // Still within its freshness, an intact entry would be served without a call.
            const relay::Answer answer = makeService(own.str())->page("FR74093");
            EXPECT_EQ(upstream.calls(kForecastPrefix) - forecastBefore, 1);
            EXPECT_EQ(answer.status, 502);
        } else {
            // Once the page is due, the centre is needed again: a damaged one is asked anew.
            now += kFresh;
            const relay::Answer answer = makeService(own.str())->page("FR74093");
            EXPECT_EQ(upstream.calls(kGeoBase) - geoBefore, 1);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.maxAge, 60);
        }
    }
}

TEST_F(RelayServiceTest, PageIsServedEvenWhenTheDiskRefusesIt)
{
    // The cache folder would have to be made inside a plain file.
    testsupport::writeBytes(folder.path().parent_path() / (folder.path().filename().string() + "-file"), "x");
    const std::string blocked = folder.str() + "-file/cache";
    auto service = makeService(blocked);
    const relay::Answer answer = service->page("FR74093");
    std::filesystem::remove(folder.str() + "-file");

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.maxAge, kFresh);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 3u); // the centre, the day's count and the forecast could not be kept
    EXPECT_NE(lines[2].find("74093"), std::string::npos) << lines[2];
    // Memory still has both: the next request asks nothing.
    now += 60;
    EXPECT_EQ(service->page("FR74093").status, 200);
    EXPECT_EQ(upstream.totalCalls(), 2);
}

TEST_F(RelayServiceTest, ANewerPageStoredBySomeoneElseIsTakenOver)
{
    auto service = makeService();
    ASSERT_EQ(service->page("FR74093").status, 200);

    // A second relay on the same folder refreshes the page later.
    now += kFresh + 5;
    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson(15).dump()));
    const relay::Answer second = makeService()->page("FR74093");
    ASSERT_EQ(second.status, 200);
    const int calls = upstream.totalCalls();

    now += 60;
    const relay::Answer taken = service->page("FR74093");
    EXPECT_EQ(taken.body, second.body);
    EXPECT_EQ(taken.maxAge, kFresh - 60);
    EXPECT_EQ(upstream.totalCalls(), calls);
}

// ---- Bounds, clocks and upstreams ----------------------------------------------------------

TEST_F(RelayServiceTest, MemoryKeepsTheMostRecentlyUsedPlacesAndDiskDropsForecastsPastADay)
{
    relay::ServiceConfig config = baseConfig();
    config.maxPlaces = 2;
    auto service = makeService(folder.str(), config);
    ASSERT_EQ(service->page("FR74010").status, 200);
    ASSERT_EQ(service->page("FR20004").status, 200);
    ASSERT_EQ(service->page("FR74010").status, 200);
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    ASSERT_EQ(service->page("FR01001").status, 200);
    EXPECT_EQ(service->stats().placesCached, 2u);

    // With the disk emptied, only what memory kept answers without a call: Ajaccio left first.
    const std::filesystem::path stored = upstreamFolder(folder.path());
    for (const char* point : {"74010", "20004", "01001"})
        ASSERT_TRUE(std::filesystem::remove(stored / ("forecast-" + std::string(point) + ".cache")));
    const int calls = upstream.calls(kForecastPrefix);
    EXPECT_EQ(service->page("FR74010").status, 200);
    EXPECT_EQ(service->page("FR01001").status, 200);
    EXPECT_EQ(upstream.calls(kForecastPrefix), calls);
    EXPECT_EQ(service->page("FR20004").status, 200);
    EXPECT_EQ(upstream.calls(kForecastPrefix), calls + 1);

    // Past a day, memory and disk let the forecasts go at the next maintenance; centres stay.
    EXPECT_TRUE(std::filesystem::exists(stored / "forecast-20004.cache"));
    now += kStale + 1;
    service->maintain();
    EXPECT_EQ(service->stats().placesCached, 0u);
    EXPECT_FALSE(std::filesystem::exists(stored / "forecast-20004.cache"));
    EXPECT_TRUE(std::filesystem::exists(stored / "hall-2A004.cache"));
}

TEST_F(RelayServiceTest, ForecastFilesPastADayGoAtStart)
{
    ASSERT_EQ(makeService()->page("FR74093").status, 200);
    const std::filesystem::path stored = upstreamFolder(folder.path()) / "forecast-74010.cache";
    ASSERT_TRUE(std::filesystem::exists(stored));
    now += kStale;
    makeService();
    EXPECT_TRUE(std::filesystem::exists(stored));
    now += 1;
    makeService();
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_TRUE(std::filesystem::exists(upstreamFolder(folder.path()) / "hall-74010.cache"));
}

// With threads of its own the service keeps its maintenance hour on its clock's timers, and
// timers it leaves in a clock that outlives it do nothing.
TEST_F(RelayServiceTest, MaintenanceRunsOnTheClocksTimersWhichOutliveTheServiceHarmlessly)
{
    auto service = makeService(folder.str(), baseConfig(), false, kTimersByHand);
    ASSERT_EQ(service->page("FR74093").status, 200);
    const std::filesystem::path stored = upstreamFolder(folder.path()) / "forecast-74010.cache";
    ASSERT_TRUE(std::filesystem::exists(stored));
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        EXPECT_EQ(std::count_if(timers.begin(), timers.end(),
                                [](const auto& timer) { return timer.first == std::chrono::hours(1); }),
                  1);
    }
    now += kStale + 1;
    fireTimers(); // the hour's tick and the page's spent wait
    // The pruning itself runs on the service's threads, off the timer's.
    for (int i = 0; i < 2000 && std::filesystem::exists(stored); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_EQ(service->stats().placesCached, 0u);
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        ASSERT_EQ(timers.size(), 1u); // the next hour's
        EXPECT_EQ(timers[0].first, std::chrono::hours(1));
    }

    ASSERT_EQ(service->page("FR74093").status, 200);
    service.reset();
    const std::size_t lines = log().size(); // the pruning's own line came from a thread now ended
    ASSERT_TRUE(std::filesystem::exists(stored));
    now += kStale + 1;
    EXPECT_GE(fireTimers(), 1);
    EXPECT_TRUE(std::filesystem::exists(stored)); // no maintenance ran for a service that is gone
    EXPECT_EQ(log().size(), lines);
}

TEST_F(RelayServiceTest, AClockSteppedBackMakesNoPageFreshAndNoRestLonger)
{
    auto service = makeService();
    ASSERT_EQ(service->page("FR74093").status, 200);

    // Fetched "in the future": stale, asked again, and never promised beyond one freshness period.
    stepWallClockBack(3600);
    upstream.script(kForecastPrefix, httpAnswer(503, ""));
    const relay::Answer inHand = service->page("FR74093");
    EXPECT_EQ(inHand.status, 200);
    EXPECT_EQ(inHand.maxAge, 60);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 2);

    // The rest runs on the monotonic clock: a wall clock a day behind does not lengthen it.
    stepWallClockBack(24 * 3600);
    now += 60;
    // An answer for the day the clock now says, as the upstream would give it.
    upstream.script(kForecastPrefix,
                    httpAnswer(200, testsupport::forecastAnswer(now.load(), "Europe/Paris").dump()));
    const relay::Answer renewed = service->page("FR74093");
    EXPECT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(renewed.maxAge, kFresh);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 3);
}

TEST_F(RelayServiceTest, ACacheFilledThroughOneUpstreamIsNeverReadThroughAnother)
{
    ASSERT_EQ(makeService()->page("FR74093").status, 200);
    ASSERT_EQ(upstream.totalCalls(), 2);

    // A stand-in's answers (Annecy's centre) must not reach a relay pointed at another service.
    const char otherGeo[] = "http://geo.elsewhere.test/";
    upstream.script(relay::communeUrl(otherGeo, "74010"), httpAnswer(200, communeJson("Annecy", "74010", 6.12, 45.90)));
    relay::ServiceConfig elsewhere = baseConfig();
    elsewhere.geoBase = otherGeo;
    ASSERT_EQ(makeService(folder.str(), elsewhere)->page("FR74093").status, 200);
    EXPECT_EQ(upstream.calls(otherGeo), 1);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 2);

    // The paid plan keeps its own too, and no file name or content holds the key.
    relay::ServiceConfig paid = baseConfig();
    paid.apiKey = "s3cr3t-k3y";
    ASSERT_EQ(makeService(folder.str(), paid)->page("FR74093").status, 200);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 3);
    EXPECT_EQ(upstream.calls(kGeoBase), 2);
    int folders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        folders += entry.is_directory() ? 1 : 0;
        EXPECT_EQ(entry.path().string().find("s3cr3t"), std::string::npos);
        if (entry.is_regular_file()) {
            EXPECT_EQ(testsupport::readBytes(entry.path()).find("s3cr3t"), std::string::npos) << entry.path();
        }
    }
    EXPECT_EQ(folders, 3);

    // The first relay, started again, still has its own page.
    EXPECT_EQ(makeService()->page("FR74093").status, 200);
    EXPECT_EQ(upstream.totalCalls(), 2 + 2 + 2);
}

TEST_F(RelayServiceTest, TemporariesOfARelayThatNoLongerRunsGoAtStart)
{
    ASSERT_EQ(makeService()->page("FR74093").status, 200);
    const pid_t ended = relay_test::endedProcessId();
    ASSERT_GT(ended, 0);
    const std::filesystem::path left =
        upstreamFolder(folder.path()) / ("forecast-74010.cache.tmp." + std::to_string(ended) + ".0");
    testsupport::writeBytes(left, "half an entry");
    logLines.clear();
    makeService();
    EXPECT_FALSE(std::filesystem::exists(left));
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("temporary files left by relays that no longer run: 1 removed"), std::string::npos) << lines[0];
}

} // namespace

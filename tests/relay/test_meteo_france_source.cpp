// The relay with Météo-France's AROME runs as its second source: which source serves a page, runs that are not taken, restarts.
#include "relay/relay_service.h"

#include "relay/core/arome_run.h"
#include "relay/core/open_meteo.h"
#include "relay/core/place_table.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"
#include "relay/task_pool.h"
#include "service_fixtures.h"
#include "tests/support/arome_files.h"
#include "tests/support/model_files_server.h"
#include "viewer/core/forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

using relay::AromePackage;
using relay_test::communeJson;
using relay_test::FakeUpstream;
using relay_test::forecastJson;
using relay_test::httpAnswer;
using relay_test::TempFolder;
using testsupport::FixtureGrid;

const char kGeoBase[] = "http://geo.test/";
const char kForecastBase[] = "http://meteo.test/";
const std::string kForecastPrefix = std::string(kForecastBase) + "v1/meteofrance";

// 16 December 2026, 21:00 UTC (22:00 in Paris): its hours cover the whole of the 17th in Paris.
constexpr int64_t kRun = 1'797'454'800;
constexpr int64_t kHour = 3600;
// A quarter past two hours after it: the run has been published.
constexpr int64_t kAfterRun = kRun + 4 * kHour + 15 * 60;
// Past the Open-Meteo pages' freshness, so a page served without a call came from the run.
constexpr int64_t kLater = 31 * 60;

// Over Annecy and Ajaccio, not Brest: 17 × 21 points every 0.25°.
const FixtureGrid kGrid{17, 21, 46.5, 5.5, 0.25};

using relay_test::places;

// The run's values, with the temperature missing south of 42.1° N (Ajaccio's point).
double valuesMissingInTheSouth(relay::AromeField field, int hour, double latitude, double longitude)
{
    if (field == relay::AromeField::Temperature && latitude < 42.1)
        return std::nan("");
    return testsupport::plausibleValue(field, hour, latitude, longitude);
}

// The run's files by path, written once per run time.
const std::map<std::string, std::string>& runFiles(int64_t run)
{
    static std::mutex mutex;
    static std::map<int64_t, std::map<std::string, std::string>> written;
    std::lock_guard<std::mutex> lock(mutex);
    std::map<std::string, std::string>& files = written[run];
    if (files.empty()) {
        for (AromePackage package : {AromePackage::SP1, AromePackage::SP2})
            for (const relay::AromeHourGroup& group : relay::aromeHourGroups()) {
                // Packings vary across the run as they did across the years: CCSDS, JPEG 2000, simple.
                const testsupport::Packing packing = group.first == 0    ? testsupport::Packing::Jpeg2000
                                                     : group.first == 7 ? testsupport::Packing::Simple
                                                                        : testsupport::Packing::Ccsds;
                files[relay::aromeFilePath(run, package, group)] =
                    testsupport::aromeFile(run, package, group, kGrid, valuesMissingInTheSouth, packing);
            }
    }
    return files;
}

void publishRun(testsupport::ModelFilesServer& files, int64_t run)
{
    for (const auto& [path, bytes] : runFiles(run))
        files.put(path, bytes);
}

std::string firstPath(int64_t run)
{
    return relay::aromeFilePath(run, AromePackage::SP2, relay::aromeHourGroups()[0]);
}

class MeteoFranceSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        upstream.script(relay::communeUrl(kGeoBase, "74010"),
                        httpAnswer(200, communeJson("Annecy", "74010", 6.1167, 45.8992)));
        upstream.script(relay::communeUrl(kGeoBase, "2A004"),
                        httpAnswer(200, communeJson("Ajaccio", "2A004", 8.7376, 41.9272)));
        upstream.script(relay::communeUrl(kGeoBase, "29019"),
                        httpAnswer(200, communeJson("Brest", "29019", -4.4861, 48.3904)));
        upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
    }

    struct Clock : relay::TimeSource {
        explicit Clock(std::atomic<int64_t>& n) : now(n) {}
        int64_t wallSeconds() const override { return now.load(); }
        std::chrono::milliseconds monotonic() const override { return std::chrono::seconds(now.load()); }
        // The model's checks are made by the test itself.
        void after(std::chrono::milliseconds, std::function<void()>) override {}
        std::atomic<int64_t>& now;
    };

    // A service on `cacheFolder` reading the model's files at `filesBase`.
    std::unique_ptr<relay::RelayService> makeService(relay::DiskCache& cacheFolder, const std::string& filesBase)
    {
        relay::ServiceConfig config;
        config.geoBase = kGeoBase;
        config.forecastBase = kForecastBase;
        config.model.enabled = true;
        config.model.base = filesBase;
        relay::ClientLimits limits;
        limits.maxBytes = 16 * 1024 * 1024;
        config.model.get = relay::makeCurlClient(limits);
        return std::make_unique<relay::RelayService>(
            config, places(), upstream.client(), cacheFolder, clock,
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(logMutex);
                logLines.push_back(line);
            },
            [this](std::function<void()> task) { pool.run(std::move(task)); });
    }

    std::unique_ptr<relay::RelayService> makeService() { return makeService(cache, files.base()); }

    // Which source served one more page of `lieuId`, and whether the forecast service was called.
    std::string sourceOf(relay::RelayService& service, const std::string& lieuId, int& forecastCalls)
    {
        const relay::ServiceStats before = service.stats();
        const int calls = upstream.calls(kForecastPrefix);
        const relay::Answer answer = service.page(lieuId);
        EXPECT_EQ(answer.status, 200) << answer.body;
        forecastCalls = upstream.calls(kForecastPrefix) - calls;
        const relay::ServiceStats after = service.stats();
        if (after.pagesFromModel == before.pagesFromModel + 1)
            return "meteo-france";
        return after.pagesFromOpenMeteo == before.pagesFromOpenMeteo + 1 ? "open-meteo" : "none";
    }

    std::string log()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        std::string all;
        for (const std::string& line : logLines)
            all += line + "\n";
        return all;
    }

    std::atomic<int64_t> now{kAfterRun};
    Clock clock{now};
    TempFolder folder;
    relay::DiskCache cache{folder.str()};
    FakeUpstream upstream;
    testsupport::ModelFilesServer files;
    std::mutex logMutex;
    std::vector<std::string> logLines;
    relay::TaskPool pool{4};
};

TEST_F(MeteoFranceSourceTest, WhichSourceServesAPage)
{
    enum class Run { Fresh, Stale, None, LaterOnly };
    struct Case {
        const char* name;
        const char* lieuId;
        Run run;
        const char* expected;
    };
    const Case cases[] = {
        {"inside, fresh run", "FR74010", Run::Fresh, "meteo-france"},
        {"inside, run past its 12 hours", "FR74010", Run::Stale, "open-meteo"},
        {"inside, no run published", "FR74010", Run::None, "open-meteo"},
        // A run of 09:00 UTC alone lacks the local day's first hours.
        {"inside, the day's start before the only run", "FR74010", Run::LaterOnly, "open-meteo"},
        {"outside the grid", "FR29019", Run::Fresh, "open-meteo"},
        {"inside, a value missing at the point", "FR20004", Run::Fresh, "open-meteo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        relay::DiskCache ownCache(own.str());
        testsupport::ModelFilesServer ownFiles;
        const int64_t run = c.run == Run::LaterOnly ? kRun + 12 * kHour : kRun;
        now = run + 4 * kHour + 15 * 60;
        if (c.run != Run::None)
            publishRun(ownFiles, run);
        const std::unique_ptr<relay::RelayService> owned = makeService(ownCache, ownFiles.base());
        relay::RelayService& service = *owned;

        // The first page learns the place's point, which the run is then sampled at.
        ASSERT_EQ(service.page(c.lieuId).status, 200);
        service.refreshModel();
        now += c.run == Run::Stale ? 12 * kHour : kLater;
        int calls = -1;
        EXPECT_EQ(sourceOf(service, c.lieuId, calls), c.expected);
        EXPECT_EQ(calls, std::string(c.expected) == "meteo-france" ? 0 : 1) << log();
    }
}

TEST_F(MeteoFranceSourceTest, APageShowsTheRunAtTheTownHallsGridPoint)
{
    publishRun(files, kRun);
    auto service = makeService();
    ASSERT_EQ(service->page("FR74010").status, 200);
    service->refreshModel();
    now += kLater; // 02:46 in Paris: the slots are 06h00, 12h00, 18h00 and 00h00, hours 8, 14, 20 and 26
    Forecast forecast;
    forecast.Page = service->page("FR74010").body;
    ASSERT_TRUE(forecast.Parse("http://relay/"));
    // Annecy's town hall (45.8992 N, 6.1167 E) is nearest to the point at 46.00 N, 6.00 E.
    const int hours[] = {8, 14, 20, 26};
    for (size_t slot = 0; slot < 4; ++slot) {
        const double kelvin = testsupport::plausibleValue(relay::AromeField::Temperature, hours[slot], 46.0, 6.0);
        EXPECT_EQ(forecast.SlotTemp[slot], std::to_string(std::lround(kelvin - 273.15))) << slot;
    }
    EXPECT_EQ(forecast.Time[0].rfind("06h00", 0), 0u) << forecast.Time[0];
}

TEST_F(MeteoFranceSourceTest, ARunWithAFileMissingIsNotUsed)
{
    publishRun(files, kRun);
    files.remove(relay::aromeFilePath(kRun, AromePackage::SP1, relay::aromeHourGroups()[8]));
    auto service = makeService();
    ASSERT_EQ(service->page("FR74010").status, 200);
    service->refreshModel();
    EXPECT_EQ(service->stats().model.runTime, 0);
    now += kLater;
    int calls = -1;
    EXPECT_EQ(sourceOf(*service, "FR74010", calls), "open-meteo");
    // Probing stopped at the missing file: no field was read.
    EXPECT_LT(files.bytesSent(), 4096u);
}

TEST_F(MeteoFranceSourceTest, ADamagedFileKeepsThePreviousRunUntilTheNewOneIsWhole)
{
    publishRun(files, kRun);
    auto service = makeService();
    ASSERT_EQ(service->page("FR74010").status, 200);
    service->refreshModel();
    ASSERT_EQ(service->stats().model.runTime, kRun) << log();
    const uint64_t wholeRun = service->stats().model.bytes;

    // The next run, with its first file's first message cut short of its end marker.
    const int64_t next = kRun + 3 * kHour;
    publishRun(files, next);
    const std::string good = testsupport::aromeFile(next, AromePackage::SP2, relay::aromeHourGroups()[0], kGrid,
                                                    valuesMissingInTheSouth, testsupport::Packing::Ccsds);
    // Section 0 gives the message's length; its last four bytes are the end marker.
    uint64_t length = 0;
    for (size_t i = 8; i < 16; ++i)
        length = length << 8 | static_cast<unsigned char>(good[i]);
    ASSERT_EQ(good.compare(length - 4, 4, "7777"), 0);
    std::string damaged = good;
    damaged[length - 3] = 'X';
    files.put(firstPath(next), damaged);
    now = next + 2 * kHour + 15 * 60;
    service->refreshModel();
    EXPECT_EQ(service->stats().model.runTime, kRun);
    EXPECT_NE(log().find(firstPath(next) + ": message at byte 0"), std::string::npos) << log();
    // The previous run serves, and says so: its time in Paris is the update's.
    int calls = -1;
    EXPECT_EQ(sourceOf(*service, "FR74010", calls), "meteo-france");
    const std::string previousPage = service->page("FR74010").body;
    EXPECT_NE(previousPage.find("le 16/12/2026 &agrave; 22h00"), std::string::npos) << previousPage;

    // Once mended, the reading resumes with the file it could not finish, not the whole run.
    files.put(firstPath(next), good);
    const uint64_t sentBefore = files.bytesSent();
    service->refreshModel();
    EXPECT_EQ(service->stats().model.runTime, next) << log();
    const uint64_t resumed = files.bytesSent() - sentBefore;
    // SP1's files, read before the failure, hold most of the run and are not read again.
    EXPECT_LT(resumed, wholeRun / 2);
    EXPECT_NE(service->page("FR74010").body.find("le 17/12/2026 &agrave; 01h00"), std::string::npos);
}

TEST_F(MeteoFranceSourceTest, ARestartServesTheKeptRunWithoutDownloading)
{
    publishRun(files, kRun);
    {
        auto service = makeService();
        ASSERT_EQ(service->page("FR74010").status, 200);
        service->refreshModel();
        ASSERT_EQ(service->stats().model.runTime, kRun) << log();
    }
    const int requests = files.requests();
    auto restarted = makeService();
    now += kLater;
    int calls = -1;
    EXPECT_EQ(sourceOf(*restarted, "FR74010", calls), "meteo-france");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(files.requests(), requests);
    EXPECT_EQ(restarted->stats().model.runTime, kRun);
}

} // namespace

// The relay service against a scripted upstream and a hand-turned clock: pages, sharing, back-off, stale pages, restarts, pictures.
#include "relay/relay_service.h"

#include "relay/core/open_meteo.h"
#include "relay/core/place_table.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"
#include "service_fixtures.h"
#include "viewer/core/forecast.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace {

using relay_test::communeJson;
using relay_test::errorJson;
using relay_test::FakeUpstream;
using relay_test::forecastJson;
using relay_test::httpAnswer;
using relay_test::noAnswer;
using relay_test::TempFolder;

const char kGeoBase[] = "http://geo.test/";
const char kForecastBase[] = "http://meteo.test/";
const std::string kForecastPrefix = std::string(kForecastBase) + "v1/meteofrance";
constexpr int64_t kStart = relay_test::kParisAfternoon; // the forecast answer's day and hour
constexpr int64_t kFresh = 30 * 60;
constexpr int64_t kStale = 24 * 60 * 60;
constexpr bool kTimersByHand = true;

const relay::PlaceTable& places()
{
    static const relay::PlaceTable table = [] {
        std::string why;
        std::optional<relay::PlaceTable> parsed = relay::PlaceTable::parse(relay::placeTableBytes(), why);
        if (!parsed)
            throw std::runtime_error("the embedded place table does not read: " + why);
        return std::move(*parsed);
    }();
    return table;
}

std::string geoUrl(const std::string& official)
{
    return relay::communeUrl(kGeoBase, official);
}

// The page addresses of the first `count` places that ask coordinates of their own.
std::vector<std::string> ownPointPages(std::size_t count)
{
    std::vector<std::string> lieuIds;
    for (const relay::Place& place : places().places()) {
        if (place.parent == 0 && lieuIds.size() < count)
            lieuIds.push_back("FR" + relay::fiveDigits(place.code));
    }
    return lieuIds;
}

Forecast scrape(const relay::Answer& answer)
{
    Forecast forecast;
    forecast.Page = answer.body;
    forecast.Parse("http://relay/");
    return forecast;
}

bool isOneLine(const std::string& body)
{
    return !body.empty() && body.back() == '\n' && std::count(body.begin(), body.end(), '\n') == 1;
}

class RelayServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        upstream.script(geoUrl("74010"), httpAnswer(200, communeJson("Annecy", "74010", 6.1167, 45.8992)));
        upstream.script(geoUrl("2A004"), httpAnswer(200, communeJson("Ajaccio", "2A004", 8.7376, 41.9272)));
        upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
    }

    static relay::ServiceConfig baseConfig()
    {
        relay::ServiceConfig config;
        config.geoBase = kGeoBase;
        config.forecastBase = kForecastBase;
        return config;
    }

    // The service's clock: the fixture's wall seconds, a monotonic clock that never goes back, and
    // timers either set aside for fireTimers() or run by a timer thread when their delay has passed.
    struct TestTime : relay::TimeSource {
        TestTime(RelayServiceTest& t, bool h) : test(t), byHand(h) {}
        int64_t wallSeconds() const override { return test.now.load(); }
        std::chrono::milliseconds monotonic() const override
        {
            return std::chrono::seconds(test.now.load() + test.monotonicAhead.load());
        }
        void after(std::chrono::milliseconds delay, std::function<void()> task) override
        {
            if (!byHand)
                return timerThread.after(delay, std::move(task));
            std::lock_guard<std::mutex> lock(test.taskMutex);
            test.timers.emplace_back(delay, std::move(task));
        }
        RelayServiceTest& test;
        const bool byHand;
        relay::TimerQueue timerThread;
    };

    // Background calls run on the service's own threads unless `byHand`, when they wait for
    // runTasks(); likewise its timers unless `timersByHand`, when they wait for fireTimers().
    std::unique_ptr<relay::RelayService> makeService(const std::string& cacheFolder = std::string(),
                                                     const relay::ServiceConfig& config = baseConfig(),
                                                     bool byHand = false, bool timersByHand = false)
    {
        caches.push_back(std::make_unique<relay::DiskCache>(cacheFolder.empty() ? folder.str() : cacheFolder));
        times.push_back(std::make_unique<TestTime>(*this, timersByHand));
        relay::Spawn spawn;
        if (byHand) {
            spawn = [this](std::function<void()> task) {
                std::lock_guard<std::mutex> lock(taskMutex);
                tasks.push_back(std::move(task));
            };
        }
        return std::make_unique<relay::RelayService>(config, places(), upstream.client(), *caches.back(),
                                                     *times.back(), [this](const std::string& line) {
                                                         std::lock_guard<std::mutex> lock(logMutex);
                                                         logLines.push_back(line);
                                                     },
                                                     spawn);
    }

    int fireTimers()
    {
        std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            due.swap(timers);
        }
        for (auto& timer : due)
            timer.second();
        return static_cast<int>(due.size());
    }

    // Runs the background tasks handed over so far, and those they hand over; returns how many ran.
    int runTasks()
    {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(taskMutex);
                if (tasks.empty())
                    return ran;
                task = std::move(tasks.front());
                tasks.erase(tasks.begin());
            }
            task();
            ++ran;
        }
    }

    // The wall clock goes back; the monotonic one does not.
    void stepWallClockBack(int64_t seconds)
    {
        now -= seconds;
        monotonicAhead += seconds;
    }

    // The service's sub-folder for kForecastBase and kGeoBase without a key.
    static std::filesystem::path upstreamFolder(const std::filesystem::path& root)
    {
        return root / relay::DiskCache::upstreamFolderName(kForecastBase, kGeoBase, false);
    }

    std::vector<std::string> log()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return logLines;
    }

    TempFolder folder;
    FakeUpstream upstream;
    std::atomic<int64_t> now{kStart};
    std::atomic<int64_t> monotonicAhead{0}; // the monotonic clock is the wall clock plus this
    std::vector<std::unique_ptr<relay::DiskCache>> caches;
    std::vector<std::unique_ptr<TestTime>> times; // outlive the services made above
    std::mutex taskMutex;
    std::vector<std::function<void()>> tasks;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

// ---- Which place, which centre, which names ----------------------------------------------

TEST_F(RelayServiceTest, DelegatedCommuneTakesItsChefLieuCentreAndStationName)
{
    auto service = makeService();
    const relay::Answer answer = service->page("FR74093");

    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.contentType, "text/html; charset=windows-1252");
    EXPECT_EQ(answer.maxAge, kFresh);
    EXPECT_EQ(upstream.urls(),
              (std::vector<std::string>{geoUrl("74010"),
                                        relay::forecastUrl(kForecastBase, 45.8992, 6.1167, "Europe/Paris")}));

    const Forecast f = scrape(answer);
    EXPECT_EQ(f.Town, "Cran-Gevrier");
    EXPECT_EQ(f.Station, "Annecy ");
    EXPECT_EQ(f.Update, "17/12/2026 \xE0 14h15");
    EXPECT_EQ(f.Sun, "lever 08h20 - coucher 16h50 ");
    EXPECT_NE(f.Temperatures.find("maxi 9"), std::string::npos) << f.Temperatures;
    EXPECT_NE(answer.body.find("Annecy (74)"), std::string::npos);
    EXPECT_TRUE(log().empty());
}

TEST_F(RelayServiceTest, CorsicanCodeAsksTheCentreUnderItsOfficialCode)
{
    auto service = makeService();
    const relay::Answer answer = service->page("FR20004");

    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(upstream.urls(),
              (std::vector<std::string>{geoUrl("2A004"),
                                        relay::forecastUrl(kForecastBase, 41.9272, 8.7376, "Europe/Paris")}));
    const Forecast f = scrape(answer);
    EXPECT_EQ(f.Town, "Ajaccio");
    EXPECT_EQ(f.Station, "Ajaccio ");
    EXPECT_NE(answer.body.find("Ajaccio (2A)"), std::string::npos);
}

TEST_F(RelayServiceTest, AnOverseasPlaceIsAskedAndDatedInItsOwnZone)
{
    upstream.script(geoUrl("97101"), httpAnswer(200, communeJson("Les Abymes", "97101", -61.4773, 16.2711)));
    const std::string url = relay::forecastUrl(kForecastBase, 16.2711, -61.4773, "America/Guadeloupe");
    upstream.script(url, httpAnswer(200, testsupport::forecastAnswer(kStart, "America/Guadeloupe").dump()));
    auto service = makeService();
    const relay::Answer answer = service->page("FR97101");

    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(upstream.urls(), (std::vector<std::string>{geoUrl("97101"), url}));
    EXPECT_NE(url.find("&timezone=America%2FGuadeloupe&"), std::string::npos) << url;
    // 14:15 in Paris is 09:15 in Guadeloupe.
    const Forecast f = scrape(answer);
    EXPECT_EQ(f.Update, "17/12/2026 \xE0 09h15");
    EXPECT_EQ(f.Time, (std::array<std::string, 4>{"12h00", "18h00", "00h00", "06h00"}));
    EXPECT_EQ(f.Sun, "lever 08h20 - coucher 16h50 ");
}

TEST_F(RelayServiceTest, MalformedAndUnknownCodesAre404WithoutAnyUpstreamCall)
{
    auto service = makeService();
    const std::string cases[] = {"",          "FR",        "FR7409",   "FR740930",  "fr74093",    "FR7409a",
                                 " FR74093",  "FR74093 ",  "FR-7409",  "FR+7409",   "74093",      "FRFR74093",
                                 "FR7409\xD9", "FR\xEF\xBC\x97" "4093", std::string("FR74093\0", 8),
                                 "FR00000",   "FR99999",   "FR20A04",  "FR2A004",   "FR98735"};
    for (const std::string& lieuId : cases) {
        SCOPED_TRACE("LIEUID=" + lieuId);
        const relay::Answer answer = service->page(lieuId);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_TRUE(isOneLine(answer.body)) << answer.body;
    }
    EXPECT_EQ(upstream.totalCalls(), 0);
}

// ---- Freshness -----------------------------------------------------------------------------

TEST_F(RelayServiceTest, FreshPageIsServedFromMemoryWithItsRemainingMaxAge)
{
    auto service = makeService();
    const relay::Answer first = service->page("FR74093");
    ASSERT_EQ(first.status, 200);

    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson(12).dump()));
    now += 600;
    const relay::Answer again = service->page("FR74093");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.maxAge, kFresh - 600);
    EXPECT_EQ(again.body, first.body);
    now += kFresh - 600 - 1;
    EXPECT_EQ(service->page("FR74093").maxAge, 1);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);

    // At exactly thirty minutes the page is due again; the centre is not.
    now += 1;
    const relay::Answer renewed = service->page("FR74093");
    EXPECT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(renewed.maxAge, kFresh);
    EXPECT_NE(scrape(renewed).Temperatures.find("maxi 12"), std::string::npos) << scrape(renewed).Temperatures;
    EXPECT_EQ(upstream.calls(kForecastPrefix), 2);
    EXPECT_EQ(upstream.calls(kGeoBase), 1);
}

// ---- Upstream failures -----------------------------------------------------------------------

struct FailureCase {
    const char* name;
    relay::HttpResult result;
    const char* logged; // what the log line must say about the failure
    bool backsOff;
};

std::vector<FailureCase> forecastFailures()
{
    return {
        {"400 with reason", httpAnswer(400, errorJson("Latitude must be in range")), "Latitude must be in range", false},
        {"429 with reason", httpAnswer(429, errorJson("Too many concurrent requests")), "Too many concurrent requests",
         true},
        {"500", httpAnswer(500, "oops"), "500", true},
        {"503", httpAnswer(503, ""), "503", true},
        {"404", httpAnswer(404, "not here"), "404", false},
        {"200 not JSON", httpAnswer(200, "<html>gateway</html>"), "not JSON", false},
        {"200 in Fahrenheit", httpAnswer(200, [] {
             nlohmann::json j = forecastJson();
             j["hourly_units"]["temperature_2m"] = "\xC2\xB0" "F";
             return j.dump();
         }()),
         "temperature_2m", false},
        {"no answer", noAnswer("Connection timed out after 10001 milliseconds"), "Connection timed out", false},
    };
}

TEST_F(RelayServiceTest, FailureWithNothingCachedIs502AndOneLogLine)
{
    for (const FailureCase& c : forecastFailures()) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        logLines.clear();
        upstream.script(kForecastPrefix, c.result);
        auto service = makeService(own.str());

        const relay::Answer answer = service->page("FR74093");
        EXPECT_EQ(answer.status, 502);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_TRUE(isOneLine(answer.body)) << answer.body;
        const std::vector<std::string> lines = log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("74093"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find('\n'), std::string::npos);
        // Nothing unusable reached the disk to be served after a restart.
        EXPECT_FALSE(relay::DiskCache(upstreamFolder(own.path()).string()).read("forecast-74010").has_value());
    }
}

TEST_F(RelayServiceTest, FailureServesTheCachedPageUpToOneDayOld)
{
    struct Age {
        int64_t seconds;
        bool served;
    };
    const Age ages[] = {{kFresh, true}, {2 * 60 * 60, true}, {kStale, true}, {kStale + 1, false}};
    for (const FailureCase& c : forecastFailures()) {
        for (const Age& age : ages) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(age.seconds) + " s");
            TempFolder own;
            now = kStart;
            upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
            auto service = makeService(own.str());
            const relay::Answer good = service->page("FR74093");
            ASSERT_EQ(good.status, 200);

            upstream.script(kForecastPrefix, c.result);
            now = kStart + age.seconds;
            const int callsBefore = upstream.calls(kForecastPrefix);
            const relay::Answer answer = service->page("FR74093");
            EXPECT_EQ(upstream.calls(kForecastPrefix), callsBefore + 1);
            if (age.served) {
                EXPECT_EQ(answer.status, 200);
                EXPECT_EQ(answer.maxAge, 60);
                EXPECT_EQ(answer.body, good.body);
            } else {
                EXPECT_EQ(answer.status, 502);
                EXPECT_TRUE(isOneLine(answer.body)) << answer.body;
            }
        }
    }
}

TEST_F(RelayServiceTest, CentreFailuresFailThePage)
{
    const FailureCase cases[] = {
        {"404", httpAnswer(404, R"({"message":"Commune non trouvée"})"), "404", false},
        {"no centre", httpAnswer(200, R"({"nom":"Annecy","code":"74010"})"), "centre", false},
        {"centre not a point", httpAnswer(200, R"({"nom":"Annecy","centre":{"type":"Polygon","coordinates":[]}})"),
         "Point", false},
        {"502", httpAnswer(502, ""), "502", true},
        {"no answer", noAnswer("Could not resolve host"), "Could not resolve host", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        logLines.clear();
        upstream.script(geoUrl("74010"), c.result);
        upstream.script(relay::formerCommuneUrl(kGeoBase, "74010"), httpAnswer(200, "[]"));
        auto service = makeService(own.str());

        const int forecastsBefore = upstream.calls(kForecastPrefix);
        EXPECT_EQ(service->page("FR74093").status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), forecastsBefore);
        const std::vector<std::string> lines = log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("74093"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("74010"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];

        // A failed centre is asked again once its rest is over; a centre the service does not
        // know is left alone for a day, and said once.
        // (A code no current commune has is asked as a former one too: two calls.)
        const bool unknown = std::string(c.name) == "404";
        const int geoBefore = upstream.calls(kGeoBase);
        now += 3600;
        service->page("FR74093");
        EXPECT_EQ(upstream.calls(kGeoBase), geoBefore + (unknown ? 0 : 1));
        if (unknown) {
            EXPECT_EQ(makeService(own.str())->page("FR74093").status, 502);
            now += 24 * 3600 - 3600;
            service->page("FR74093");
            EXPECT_EQ(upstream.calls(kGeoBase), geoBefore + 2);
            EXPECT_EQ(log().size(), 2u);
        }
        now = kStart;
    }
    upstream.script(geoUrl("74010"), httpAnswer(200, communeJson("Annecy", "74010", 6.1167, 45.8992)));
}

TEST_F(RelayServiceTest, UpstreamTextReachesTheLogOnOneLine)
{
    upstream.script(kForecastPrefix, httpAnswer(429, errorJson("slow down\r\nFAKE: injected " + std::string(500, 'x'))));
    auto service = makeService();
    service->page("FR74093");
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find_first_of("\r\n"), std::string::npos);
    EXPECT_LT(lines[0].size(), 400u);
}

// ---- Back-off --------------------------------------------------------------------------------

TEST_F(RelayServiceTest, HostFailuresRestTheHostOtherFailuresThePlace)
{
    struct Case {
        const char* name;
        relay::HttpResult result;
        const char* outcome; // as counted for /metrics
        bool restsHost;
    };
    relay::HttpResult timedOut = noAnswer("Operation timed out after 20001 milliseconds");
    timedOut.noAnswer = relay::HttpResult::NoAnswer::TimedOut;
    relay::HttpResult refused = noAnswer("Couldn't connect to server");
    refused.noAnswer = relay::HttpResult::NoAnswer::Refused;
    relay::HttpResult tooLarge = noAnswer("answer over 2 MiB");
    tooLarge.noAnswer = relay::HttpResult::NoAnswer::TooLarge;
    const Case cases[] = {
        {"429", httpAnswer(429, errorJson("Minutely API request limit exceeded. Please try again in one minute.")), "429",
         true},
        {"500", httpAnswer(500, ""), "5xx", true},
        {"503", httpAnswer(503, ""), "5xx", true},
        {"time-out", timedOut, "timeout", true},
        {"refused", refused, "refused", true},
        {"no route", noAnswer("Could not resolve host"), "network", true},
        {"400", httpAnswer(400, errorJson("Invalid")), "4xx", false},
        {"garbage", httpAnswer(200, "{"), "unusable", false},
        {"too large", tooLarge, "unusable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        logLines.clear();
        now = kStart;
        upstream.script(kForecastPrefix, c.result);
        auto service = makeService(own.str());
        const int base = upstream.calls(kForecastPrefix);

        const relay::Answer first = service->page("FR74093");
        EXPECT_EQ(first.status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), base + 1);
        now += 30;
        const relay::Answer resting = service->page("FR74093");
        EXPECT_EQ(resting.status, 502);
        EXPECT_TRUE(isOneLine(resting.body)) << resting.body;
        // The reason says until when: one minute after the failure.
        EXPECT_NE(resting.body.find("2026-12-17 13:16:00 UTC"), std::string::npos) << resting.body;
        now += 29;
        EXPECT_EQ(service->page("FR74093").status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), base + 1);
        // Another place: held back too when the host rests, asked when only the place failed.
        EXPECT_EQ(service->page("FR20004").status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), c.restsHost ? base + 1 : base + 2);
        EXPECT_EQ(log().size(), c.restsHost ? 1u : 2u);
        const relay::ServiceStats stats = service->stats();
        EXPECT_EQ(stats.upstreams.at(0).host, "forecast");
        EXPECT_EQ(stats.upstreams.at(0).calls.at(c.outcome), c.restsHost ? 1u : 2u);
        EXPECT_EQ(stats.upstreams.at(0).restingUntil, c.restsHost ? kStart + 60 : 0);

        // Once the minute is over the upstream is asked again, and a good answer ends the matter.
        upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
        now += 1;
        EXPECT_EQ(service->page("FR74093").status, 200);
        EXPECT_EQ(service->stats().upstreams.at(0).calls.at("ok"), 1u);
    }
}

TEST_F(RelayServiceTest, RestsDoubleUpToAnHourAndASuccessEndsThem)
{
    upstream.script(kForecastPrefix, httpAnswer(503, ""));
    auto service = makeService();
    const int64_t expected[] = {60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (int64_t rest : expected) {
        SCOPED_TRACE(rest);
        const int before = upstream.calls(kForecastPrefix);
        EXPECT_EQ(service->page("FR74093").status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), before + 1);
        EXPECT_EQ(service->stats().upstreams.at(0).restingUntil, now + rest);
        now += rest - 1;
        EXPECT_EQ(service->page("FR74093").status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), before + 1);
        now += 1;
    }
    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
    EXPECT_EQ(service->page("FR74093").status, 200);
    upstream.script(kForecastPrefix, httpAnswer(503, ""));
    now += kFresh;
    EXPECT_EQ(service->page("FR74093").status, 200); // the page in hand
    EXPECT_EQ(service->stats().upstreams.at(0).restingUntil, now + 60);
}

TEST_F(RelayServiceTest, RetryAfterIsHonouredUpToADay)
{
    struct Case {
        const char* value;
        int64_t rest;
    };
    const Case cases[] = {
        {"300", 300},
        {"7", 60}, // never shorter than the host's own rest
        // The three forms of an HTTP-date; kStart is 13:15:00 UTC.
        {"Thu, 17 Dec 2026 13:41:40 GMT", 1600},
        {"Thursday, 17-Dec-26 13:41:40 GMT", 1600},
        {"Thu Dec 17 13:41:40 2026", 1600},
        {"999999", 24 * 60 * 60},
        {"next week", 60},
        {"Thu, 17 Dec 2026 01:00:00 GMT", 60}, // already past
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TempFolder own;
        relay::HttpResult busy = httpAnswer(429, errorJson("Slow down"));
        busy.retryAfter = c.value;
        upstream.script(kForecastPrefix, busy);
        auto service = makeService(own.str());
        EXPECT_EQ(service->page("FR74093").status, 502);
        EXPECT_EQ(service->stats().upstreams.at(0).restingUntil, now + c.rest);
    }
}

TEST_F(RelayServiceTest, ARestingHostLeavesPagesInHandAndTurnsColdPlacesAway)
{
    auto service = makeService();
    const relay::Answer good = service->page("FR74093");
    ASSERT_EQ(good.status, 200);

    upstream.script(kForecastPrefix, httpAnswer(503, ""));
    now += 2 * kFresh;
    EXPECT_EQ(service->page("FR74093").maxAge, 60);
    now += 10;
    const int calls = upstream.totalCalls();
    const relay::Answer during = service->page("FR74093");
    EXPECT_EQ(during.status, 200);
    EXPECT_EQ(during.maxAge, 60);
    EXPECT_EQ(during.body, good.body);

    // Nobody calls a resting host: a place with nothing in hand is turned away at once.
    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
    const relay::Answer cold = service->page("FR20004");
    EXPECT_EQ(cold.status, 502);
    EXPECT_NE(cold.body.find("rests until"), std::string::npos) << cold.body;
    EXPECT_EQ(upstream.totalCalls(), calls);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(service->stats().pagesServedStale, 2u);
}

// ---- Sharing ---------------------------------------------------------------------------------

TEST_F(RelayServiceTest, TwentyTogetherShareOneCentreCallAndOneForecastCall)
{
    relay::ServiceConfig config = baseConfig();
    config.maxWaiting = 21;
    auto service = makeService(folder.str(), config);
    upstream.hold(geoUrl("74010"));
    std::atomic<int> started{0};
    std::vector<std::future<relay::Answer>> answers;
    for (int i = 0; i < 20; ++i) {
        answers.push_back(std::async(std::launch::async, [&] {
            ++started;
            return service->page("FR74093");
        }));
    }
    ASSERT_TRUE(upstream.waitForHeldCalls(1));
    while (started < 20)
        std::this_thread::yield();
    // Gives the late threads time to reach the shared call; arriving after the release would
    // find a fresh page and ask nothing either, so the counts below hold regardless.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // A place that needs neither this centre nor this page is not held up meanwhile.
    auto other = std::async(std::launch::async, [&] { return service->page("FR20004"); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(other.get().status, 200);

    upstream.release();
    std::vector<std::string> bodies;
    for (auto& answer : answers) {
        const relay::Answer a = answer.get();
        EXPECT_EQ(a.status, 200);
        bodies.push_back(a.body);
    }
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), bodies.front()), 20);
    EXPECT_EQ(upstream.calls(geoUrl("74010")), 1);
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 45.8992, 6.1167, "Europe/Paris")), 1);
}

TEST_F(RelayServiceTest, ChefLieuAndDelegatedCommuneShareTheCentreCall)
{
    auto service = makeService();
    upstream.hold(geoUrl("74010"));
    auto delegated = std::async(std::launch::async, [&] { return service->page("FR74093"); });
    ASSERT_TRUE(upstream.waitForHeldCalls(1));
    auto chefLieu = std::async(std::launch::async, [&] { return service->page("FR74010"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    upstream.release();

    EXPECT_EQ(delegated.get().status, 200);
    EXPECT_EQ(chefLieu.get().status, 200);
    EXPECT_EQ(upstream.calls(kGeoBase), 1);
    // Two places, one point: one forecast.
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);
}

TEST_F(RelayServiceTest, WaitersShareTheFailureToo)
{
    upstream.script(kForecastPrefix, httpAnswer(500, ""));
    auto service = makeService();
    upstream.hold(kForecastPrefix);
    std::vector<std::future<relay::Answer>> answers;
    for (int i = 0; i < 5; ++i)
        answers.push_back(std::async(std::launch::async, [&] { return service->page("FR74093"); }));
    ASSERT_TRUE(upstream.waitForHeldCalls(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    upstream.release();
    for (auto& answer : answers)
        EXPECT_EQ(answer.get().status, 502);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);
    EXPECT_EQ(log().size(), 1u);
}

TEST_F(RelayServiceTest, ThrowingClientFailsThePageWithoutStrandingWaiters)
{
    relay::DiskCache cache(folder.str());
    relay::ServiceConfig config;
    config.geoBase = kGeoBase;
    config.forecastBase = kForecastBase;
    std::atomic<int> calls{0};
    TestTime time(*this, false);
    relay::RelayService service(
        config, places(),
        [&](const relay::HttpRequest&) -> relay::HttpResult {
            ++calls;
            throw std::runtime_error("boom");
        },
        cache, time, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.push_back(line);
        });
    EXPECT_EQ(service.page("FR74093").status, 502);
    // The call is over: once the host's rest is over, a later request asks again instead of waiting on it.
    now += 60;
    EXPECT_EQ(service.page("FR74093").status, 502);
    EXPECT_EQ(calls.load(), 2);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("boom"), std::string::npos) << lines[0];
}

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

// ---- A page in hand, waits and the waiting cap -----------------------------------------------

TEST_F(RelayServiceTest, AStalePageIsServedAtOnceWhileOneCallRefreshesItInTheBackground)
{
    relay::ServiceConfig config = baseConfig();
    config.staleWaitMilliseconds = 1;
    config.coldWaitMilliseconds = 1;
    auto service = makeService(folder.str(), config, true);
    // Nothing has run yet: a cold place gets its 502 once its wait is spent, and its call stays queued.
    EXPECT_EQ(service->page("FR74093").status, 502);
    EXPECT_EQ(runTasks(), 1);
    const relay::Answer first = service->page("FR74093");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.maxAge, kFresh);

    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson(14).dump()));
    now += kFresh + 60;
    for (const char* lieuId : {"FR74093", "FR74093", "FR74010"}) {
        const relay::Answer stale = service->page(lieuId);
        EXPECT_EQ(stale.status, 200);
        EXPECT_EQ(stale.maxAge, 60);
        EXPECT_NE(scrape(stale).Temperatures.find("maxi 9"), std::string::npos);
    }
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);
    EXPECT_EQ(runTasks(), 1); // one call for the three requests and both places of the point
    EXPECT_EQ(upstream.calls(kForecastPrefix), 2);

    for (const char* lieuId : {"FR74093", "FR74010"}) {
        const relay::Answer renewed = service->page(lieuId);
        EXPECT_EQ(renewed.status, 200);
        EXPECT_EQ(renewed.maxAge, kFresh);
        EXPECT_NE(scrape(renewed).Temperatures.find("maxi 14"), std::string::npos);
    }
    EXPECT_EQ(runTasks(), 0);
    EXPECT_EQ(service->stats().pagesServedStale, 3u);
}

TEST_F(RelayServiceTest, AColdPlaceAgainstAStalledUpstreamGetsA502OnceItsWaitIsSpent)
{
    relay::ServiceConfig config = baseConfig();
    config.coldWaitMilliseconds = 20;
    auto service = makeService(folder.str(), config, true);
    EXPECT_EQ(service->page("FR74093").status, 502);

    // The call runs, and the upstream does not answer.
    upstream.hold(kForecastPrefix);
    std::thread background([this] { runTasks(); });
    ASSERT_TRUE(upstream.waitForHeldCalls(1));
    const relay::Answer waited = service->page("FR74093");
    EXPECT_EQ(waited.status, 502);
    EXPECT_TRUE(isOneLine(waited.body)) << waited.body;
    EXPECT_NE(waited.body.find("in time"), std::string::npos) << waited.body;
    upstream.release();
    background.join();

    // The late answer filled the cache: the next request asks nothing.
    const relay::Answer later = service->page("FR74093");
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);
    EXPECT_EQ(runTasks(), 0);
}

TEST_F(RelayServiceTest, PastTheWaitingCapAColdPlaceGets503AndAPageInHandIsServed)
{
    {
        auto filler = makeService();
        ASSERT_EQ(filler->page("FR20004").status, 200);
    }
    now += kFresh + 1;
    relay::ServiceConfig config = baseConfig();
    config.maxWaiting = 1;
    auto service = makeService(folder.str(), config);
    upstream.hold(geoUrl("74010"));
    auto waiting = std::async(std::launch::async, [&] { return service->page("FR74093"); });
    ASSERT_TRUE(upstream.waitForHeldCalls(1));

    const relay::Answer busy = service->page("FR01001");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.retryAfter, 5);
    EXPECT_TRUE(isOneLine(busy.body)) << busy.body;
    const relay::Answer inHand = service->page("FR20004");
    EXPECT_EQ(inHand.status, 200);
    EXPECT_EQ(inHand.maxAge, 60);
    EXPECT_EQ(service->picture("p-pluie.gif").status, 200);

    upstream.release();
    EXPECT_EQ(waiting.get().status, 200);
}

// ---- Waiting without a thread ---------------------------------------------------------------

// Answers handed to page callbacks, by place.
class Answers {
public:
    relay::Done to(const std::string& lieuId)
    {
        return [this, lieuId](relay::Answer answer) {
            std::lock_guard<std::mutex> lock(mutex_);
            got_[lieuId].push_back(std::move(answer));
        };
    }
    std::vector<relay::Answer> of(const std::string& lieuId)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_[lieuId];
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<relay::Answer>> got_;
};

TEST_F(RelayServiceTest, AWaitIsAnsweredOnceByItsFetchOrItsTimerWhicheverEndsFirst)
{
    for (const bool timerFirst : {false, true}) {
        SCOPED_TRACE(timerFirst ? "timer first" : "fetch first");
        TempFolder own;
        auto service = makeService(own.str(), baseConfig(), true, kTimersByHand);
        Answers answers;
        service->page("FR74093", answers.to("FR74093"));
        EXPECT_TRUE(answers.of("FR74093").empty()); // back at once, nothing answered yet
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            ASSERT_EQ(timers.size(), 1u);
            EXPECT_LE(timers[0].first, std::chrono::milliseconds(12000));
            EXPECT_GT(timers[0].first, std::chrono::milliseconds(11000));
        }
        if (timerFirst) {
            EXPECT_EQ(fireTimers(), 1);
            ASSERT_EQ(answers.of("FR74093").size(), 1u);
            EXPECT_EQ(answers.of("FR74093")[0].status, 502);
            EXPECT_NE(answers.of("FR74093")[0].body.find("in time"), std::string::npos);
            EXPECT_GE(runTasks(), 1);
        } else {
            EXPECT_GE(runTasks(), 1);
            ASSERT_EQ(answers.of("FR74093").size(), 1u);
            EXPECT_EQ(answers.of("FR74093")[0].status, 200);
            EXPECT_EQ(fireTimers(), 1);
        }
        EXPECT_EQ(answers.of("FR74093").size(), 1u);
    }

    // The fetch's end and the timer on two threads at once: still one answer each.
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    relay::ServiceConfig config = baseConfig();
    config.maxWaiting = 1000;
    auto service = makeService(folder.str(), config, true, kTimersByHand);
    Answers answers;
    const std::vector<std::string> lieuIds = ownPointPages(40);
    for (const std::string& lieuId : lieuIds)
        service->page(lieuId, answers.to(lieuId));
    std::thread fetches([this] { runTasks(); });
    std::thread timersThread([this] { fireTimers(); });
    fetches.join();
    timersThread.join();
    for (const std::string& lieuId : lieuIds)
        EXPECT_EQ(answers.of(lieuId).size(), 1u) << lieuId;
}

TEST_F(RelayServiceTest, EndingTheWaitsAnswersEveryWaitingRequestAndLaterOnesAtOnce)
{
    {
        auto filler = makeService();
        ASSERT_EQ(filler->page("FR20004").status, 200);
    }
    now += kFresh + 1;
    auto service = makeService(folder.str(), baseConfig(), true, kTimersByHand);
    Answers answers;
    service->page("FR74093", answers.to("FR74093"));
    service->page("FR20004", answers.to("FR20004"));
    EXPECT_TRUE(answers.of("FR74093").empty());
    EXPECT_TRUE(answers.of("FR20004").empty());

    service->endWaits();
    ASSERT_EQ(answers.of("FR74093").size(), 1u);
    EXPECT_EQ(answers.of("FR74093")[0].status, 503);
    EXPECT_EQ(answers.of("FR74093")[0].retryAfter, 5);
    EXPECT_NE(answers.of("FR74093")[0].body.find("stopping"), std::string::npos);
    ASSERT_EQ(answers.of("FR20004").size(), 1u);
    EXPECT_EQ(answers.of("FR20004")[0].status, 200); // its page in hand
    EXPECT_EQ(answers.of("FR20004")[0].maxAge, 60);

    service->page("FR01001", answers.to("FR01001"));
    ASSERT_EQ(answers.of("FR01001").size(), 1u);
    EXPECT_EQ(answers.of("FR01001")[0].status, 503);
    runTasks();
    fireTimers();
    EXPECT_EQ(answers.of("FR74093").size(), 1u);
    EXPECT_EQ(answers.of("FR20004").size(), 1u);
}

// ---- Manners toward each host --------------------------------------------------------------

TEST_F(RelayServiceTest, AtMostFourCallsAreUnderWayOnAHost)
{
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    relay::ServiceConfig config = baseConfig();
    config.coldWaitMilliseconds = 300;
    auto service = makeService(folder.str(), config);
    upstream.hold(kForecastPrefix);
    std::vector<std::future<relay::Answer>> answers;
    for (const char* lieuId : {"FR01001", "FR01002", "FR01004", "FR01005", "FR01006", "FR01007"})
        answers.push_back(std::async(std::launch::async, [&service, lieuId] { return service->page(lieuId); }));
    ASSERT_TRUE(upstream.waitForHeldCalls(4));
    // Every request spends its wait while four calls hang, and the other two fetches wait for a
    // place among them meanwhile (whether they get one after the release does not matter here).
    for (auto& answer : answers)
        EXPECT_EQ(answer.get().status, 502);
    EXPECT_EQ(upstream.mostHeldAtOnce(), 4);
    upstream.release();
}

TEST_F(RelayServiceTest, AtMostSixtyCallsAMinuteOnAHost)
{
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    auto service = makeService();
    const std::vector<std::string> cold = ownPointPages(61);
    // Five new places a second: the coordinates service takes no more.
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(service->page(cold[i]).status, 200);
        now += i % 5 == 4 ? 1 : 0;
    }
    const relay::Answer refused = service->page(cold[60]);
    EXPECT_EQ(refused.status, 502);
    EXPECT_NE(refused.body.find("this minute"), std::string::npos) << refused.body;
    EXPECT_EQ(upstream.calls(kForecastPrefix), 60);
    now += 60;
    EXPECT_EQ(service->page(cold[60]).status, 200);
}

TEST_F(RelayServiceTest, TwoThousandPlacesAgainstA429CallAtMostTheCap)
{
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    upstream.script(kForecastPrefix, httpAnswer(429, errorJson("Minutely API request limit exceeded")));
    auto service = makeService();
    const std::vector<relay::Place>& all = places().places();
    std::vector<std::thread> walkers;
    std::atomic<int> others{0};
    for (std::size_t w = 0; w < 8; ++w) {
        walkers.emplace_back([&, w] {
            for (std::size_t i = w; i < 2000; i += 8) {
                const int status = service->page("FR" + relay::fiveDigits(all[i].code)).status;
                if (status != 502 && status != 503)
                    ++others;
            }
        });
    }
    for (std::thread& walker : walkers)
        walker.join();
    EXPECT_EQ(others.load(), 0);
    EXPECT_GE(upstream.calls(kForecastPrefix), 1);
    EXPECT_LE(upstream.calls(kForecastPrefix), 4);
    EXPECT_LE(upstream.calls(kGeoBase), 60);
}

TEST_F(RelayServiceTest, TheDailyBudgetHoldsAcrossARestartAndEndsWithTheUtcDay)
{
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    relay::ServiceConfig config = baseConfig();
    config.dailyBudget = 2;
    {
        auto service = makeService(folder.str(), config);
        EXPECT_EQ(service->page("FR74010").status, 200);
        EXPECT_EQ(service->stats().budgetLeftToday, 1);
    }
    auto service = makeService(folder.str(), config);
    EXPECT_EQ(service->stats().budgetLeftToday, 1);
    EXPECT_EQ(service->page("FR20004").status, 200);
    const relay::Answer spent = service->page("FR01001");
    EXPECT_EQ(spent.status, 502);
    EXPECT_NE(spent.body.find("daily budget spent"), std::string::npos) << spent.body;
    EXPECT_EQ(service->stats().budgetLeftToday, 0);
    // Pages in hand are still served, without a call.
    now += kFresh;
    EXPECT_EQ(service->page("FR74093").status, 200);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 2);

    // 09:33:20 UTC: the day ends 14 h 26 min 40 s later.
    now += 24 * 3600 - (kStart % 86400) - kFresh;
    EXPECT_EQ(makeService(folder.str(), config)->page("FR01001").status, 200);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 3);
}

// ---- One forecast per point ------------------------------------------------------------------

TEST_F(RelayServiceTest, PlacesOfOnePointShareItsForecastAndArrondissementsAskTheirOwnCentreFirst)
{
    upstream.script(geoUrl("75101"), httpAnswer(200, communeJson("Paris 1er Arrondissement", "75101", 2.3364, 48.8626)));
    upstream.script(geoUrl("75102"), httpAnswer(404, R"({"code":404,"message":"Commune non trouvée"})"));
    upstream.script(geoUrl("75056"), httpAnswer(200, communeJson("Paris", "75056", 2.3472, 48.8589)));
    auto service = makeService();

    EXPECT_EQ(scrape(service->page("FR74010")).Station, "Annecy ");
    EXPECT_EQ(scrape(service->page("FR74093")).Station, "Annecy ");
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);

    const relay::Answer own = service->page("FR75101");
    ASSERT_EQ(own.status, 200);
    EXPECT_NE(scrape(own).Station.find("Paris 1er Arrondissement"), std::string::npos) << scrape(own).Station;
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 48.8626, 2.3364, "Europe/Paris")), 1);

    const relay::Answer city = service->page("FR75102");
    ASSERT_EQ(city.status, 200);
    EXPECT_EQ(scrape(city).Town.find("Paris 2e"), 0u) << scrape(city).Town;
    EXPECT_EQ(scrape(city).Station, "Paris ");
    EXPECT_EQ(service->page("FR75056").body.find("Paris 2e"), std::string::npos);
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 48.8589, 2.3472, "Europe/Paris")), 1);

    // The unknown arrondissement is not asked again, and was said once.
    now += kFresh;
    EXPECT_EQ(service->page("FR75102").status, 200);
    EXPECT_EQ(upstream.calls(geoUrl("75102")), 1);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("75102"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("404"), std::string::npos) << lines[0];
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
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_EQ(service->stats().placesCached, 0u);
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        ASSERT_EQ(timers.size(), 1u); // the next hour's
        EXPECT_EQ(timers[0].first, std::chrono::hours(1));
    }

    const std::size_t lines = log().size();
    ASSERT_EQ(service->page("FR74093").status, 200);
    service.reset();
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

// ---- Against the services as their own sources answer ------------------------------------------

TEST_F(RelayServiceTest, TheKeyTravelsInItsHeaderAndARefusedKeyRestsTheHost)
{
    const std::string secret = "s3cr3t-k3y";
    relay::ServiceConfig paid = baseConfig();
    paid.apiKey = secret;
    ASSERT_EQ(makeService(folder.str(), paid)->page("FR74093").status, 200);
    const std::vector<std::string> urls = upstream.urls();
    const std::vector<std::vector<std::string>> headers = upstream.headers();
    ASSERT_EQ(urls.size(), 2u);
    for (size_t i = 0; i < urls.size(); ++i) {
        const bool forecast = urls[i].rfind(kForecastPrefix, 0) == 0;
        EXPECT_EQ(headers[i], forecast ? std::vector<std::string>{"X-Api-Key: " + secret} : std::vector<std::string>{})
            << urls[i];
        EXPECT_EQ(urls[i].find(secret), std::string::npos) << urls[i];
    }

    // The service's refusals of a key (its own bodies): the host rests; the key is never shown.
    const std::pair<int, const char*> refusals[] = {
        {401, "API key required. Please add &apikey= to the URL."},
        {403, "Your API key is over quota."},
        {400, "The supplied API key is invalid."},
    };
    for (const auto& [status, reason] : refusals) {
        SCOPED_TRACE(status);
        TempFolder own;
        logLines.clear();
        upstream.script(kForecastPrefix, httpAnswer(status, errorJson(reason)));
        auto service = makeService(own.str(), paid);
        const int before = upstream.calls(kForecastPrefix);
        const relay::Answer first = service->page("FR74093");
        EXPECT_EQ(first.status, 502);
        EXPECT_NE(first.body.find("rests until 2026-12-17 13:16:00 UTC"), std::string::npos) << first.body;
        EXPECT_EQ(service->page("FR20004").status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), before + 1);
        const std::vector<std::string> lines = log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("the API key was refused"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find(secret), std::string::npos) << lines[0];
        EXPECT_EQ(first.body.find(secret), std::string::npos) << first.body;
        EXPECT_EQ(service->stats().upstreams.at(0).calls.at("denied"), 1u);
    }

    // Any other 400 concerns the one request.
    TempFolder own;
    upstream.script(kForecastPrefix, httpAnswer(400, errorJson("Parameter 'latitude' is invalid")));
    auto service = makeService(own.str(), paid);
    EXPECT_EQ(service->page("FR74093").status, 502);
    EXPECT_EQ(service->stats().upstreams.at(0).restingUntil, 0);
    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
}

TEST_F(RelayServiceTest, ALimitsReasonOrARedirectSaysUntilWhenTheHostRests)
{
    relay::HttpResult redirect = httpAnswer(303, "");
    const struct {
        const char* name;
        relay::HttpResult result;
        const char* outcome;
        int64_t until;
        const char* text;
    } cases[] = {
        {"minute", httpAnswer(429, errorJson("Minutely API request limit exceeded. Please try again in one minute.")),
         "429", kStart + 60, "2026-12-17 13:16:00 UTC"},
        {"hour", httpAnswer(429, errorJson("Hourly API request limit exceeded. Please try again in the next hour.")),
         "429", kStart + 46 * 60, "2026-12-17 14:01:00 UTC"},
        {"day", httpAnswer(429, errorJson("Daily API request limit exceeded. Please try again tomorrow.")), "429",
         1'797'552'060, "2026-12-18 00:01:00 UTC"},
        {"at once", httpAnswer(429, errorJson("Too many concurrent requests")), "429", kStart + 5,
         "2026-12-17 13:15:05 UTC"},
        {"redirect", redirect, "redirect", kStart + 60, "2026-12-17 13:16:00 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        logLines.clear();
        upstream.script(kForecastPrefix, c.result);
        auto service = makeService(own.str());
        const relay::Answer answer = service->page("FR74093");
        EXPECT_EQ(answer.status, 502);
        EXPECT_NE(answer.body.find(c.text), std::string::npos) << answer.body;
        const relay::ServiceStats stats = service->stats();
        EXPECT_EQ(stats.upstreams.at(0).restingUntil, c.until);
        EXPECT_EQ(stats.upstreams.at(0).calls.at(c.outcome), 1u);
        const std::vector<std::string> lines = log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.text), std::string::npos) << lines[0];
    }
    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
}

TEST_F(RelayServiceTest, CallsThatFailTogetherRestTheHostOnce)
{
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    auto service = makeService();
    upstream.hold(kForecastPrefix);
    std::vector<std::future<relay::Answer>> answers;
    for (const char* lieuId : {"FR01001", "FR01002", "FR01004", "FR01005"})
        answers.push_back(std::async(std::launch::async, [&service, lieuId] { return service->page(lieuId); }));
    ASSERT_TRUE(upstream.waitForHeldCalls(4));
    upstream.script(kForecastPrefix, httpAnswer(503, ""));
    upstream.release();
    for (auto& answer : answers)
        EXPECT_EQ(answer.get().status, 502);
    EXPECT_EQ(service->stats().upstreams.at(0).restingUntil, kStart + 60);
    // The next failure is the second in a row, not the fifth.
    now += 60;
    EXPECT_EQ(service->page("FR01006").status, 502);
    EXPECT_EQ(service->stats().upstreams.at(0).restingUntil, kStart + 60 + 120);
}

TEST_F(RelayServiceTest, RelaysOnOneCacheFolderShareTheDailyBudget)
{
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    relay::ServiceConfig config = baseConfig();
    config.dailyBudget = 3;
    auto first = makeService(folder.str(), config);
    auto second = makeService(folder.str(), config);
    EXPECT_EQ(first->page("FR01001").status, 200);
    EXPECT_EQ(second->page("FR01002").status, 200);
    EXPECT_EQ(first->page("FR01004").status, 200);
    const relay::Answer spent = second->page("FR01005");
    EXPECT_EQ(spent.status, 502);
    EXPECT_NE(spent.body.find("daily budget spent"), std::string::npos) << spent.body;
    EXPECT_EQ(upstream.calls(kForecastPrefix), 3);
    for (auto* service : {first.get(), second.get()}) {
        EXPECT_EQ(service->stats().budgetUsedToday, 3);
        EXPECT_EQ(service->stats().budgetLeftToday, 0);
    }
}

TEST_F(RelayServiceTest, TheForecastIsForTheTownHallAndAMergedCommuneTakesItsNewOne)
{
    // Annecy's answer with its town hall: the forecast is asked there, not at the centre.
    nlohmann::json annecy = nlohmann::json::parse(communeJson("Annecy", "74010", 6.1167, 45.8992));
    annecy["mairie"] = {{"type", "Point"}, {"coordinates", {6.1294, 45.8993}}};
    upstream.script(geoUrl("74010"), httpAnswer(200, annecy.dump()));
    // Ajaccio's code is no current commune's any more: the commune it merged into answers for it.
    upstream.script(geoUrl("2A004"), httpAnswer(404, ""));
    nlohmann::json merged = nlohmann::json::parse(communeJson("Ajaccio-et-Environs", "2A777", 8.70, 41.95));
    merged["mairie"] = {{"type", "Point"}, {"coordinates", {8.7365, 41.9192}}};
    upstream.script(relay::formerCommuneUrl(kGeoBase, "2A004"), httpAnswer(200, nlohmann::json::array({merged}).dump()));

    auto service = makeService();
    EXPECT_EQ(service->page("FR74093").status, 200);
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 45.8993, 6.1294, "Europe/Paris")), 1);
    EXPECT_EQ(service->page("FR20004").status, 200);
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 41.9192, 8.7365, "Europe/Paris")), 1);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("2A004 is now part of Ajaccio-et-Environs"), std::string::npos) << lines[0];

    // Remembered as other coordinates are: a restarted relay asks neither again.
    const int geoBefore = upstream.calls(kGeoBase);
    now += kStale;
    auto again = makeService();
    EXPECT_EQ(again->page("FR74093").status, 200);
    EXPECT_EQ(again->page("FR20004").status, 200);
    EXPECT_EQ(upstream.calls(kGeoBase), geoBefore);

    // Merged into several communes: not a place the relay can forecast, and left alone a day.
    TempFolder own;
    upstream.script(relay::formerCommuneUrl(kGeoBase, "2A004"),
                    httpAnswer(200, nlohmann::json::array({merged, merged}).dump()));
    auto split = makeService(own.str());
    EXPECT_EQ(split->page("FR20004").status, 502);
    EXPECT_EQ(split->page("FR20004").status, 502);
    EXPECT_EQ(upstream.calls(relay::formerCommuneUrl(kGeoBase, "2A004")), 2);
    upstream.script(geoUrl("2A004"), httpAnswer(200, communeJson("Ajaccio", "2A004", 8.7376, 41.9272)));
}

TEST_F(RelayServiceTest, AtMostFiveCoordinatesCallsASecond)
{
    upstream.script(kGeoBase, httpAnswer(200, communeJson("Somewhere", "01001", 5.0, 46.0)));
    auto service = makeService();
    const std::vector<std::string> cold = ownPointPages(7);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(service->page(cold[i]).status, 200);
    const relay::Answer sixth = service->page(cold[5]);
    EXPECT_EQ(sixth.status, 502);
    EXPECT_NE(sixth.body.find("this second"), std::string::npos) << sixth.body;
    EXPECT_EQ(upstream.calls(kGeoBase), 5);
    now += 1;
    EXPECT_EQ(service->page(cold[5]).status, 200);
}

// ---- Pictures --------------------------------------------------------------------------------

TEST_F(RelayServiceTest, PicturesAreTheEmbeddedBytesByExactName)
{
    auto service = makeService();
    const std::string expected =
        testsupport::readBytes(std::filesystem::path(CIRRANE_SOURCE_DIR) / "data/relais/pictos/p-pluie.gif");
    ASSERT_FALSE(expected.empty());
    const relay::Answer gif = service->picture("p-pluie.gif");
    EXPECT_EQ(gif.status, 200);
    EXPECT_EQ(gif.contentType, "image/gif");
    EXPECT_EQ(gif.maxAge, 86400);
    EXPECT_TRUE(gif.body == expected);

    for (const std::string name : {"../x.gif", "p-pluie.gif/../", "", "P-PLUIE.GIF", "p-pluie.gif ", "/p-pluie.gif",
                                   "pictos/p-pluie.gif", "p-pluie", "p-pluie.gif%00"}) {
        SCOPED_TRACE(name);
        const relay::Answer answer = service->picture(name);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_TRUE(isOneLine(answer.body));
    }
    EXPECT_EQ(service->picture(std::string("p-pluie.gif\0", 12)).status, 404);
    EXPECT_EQ(upstream.totalCalls(), 0);
}

} // namespace

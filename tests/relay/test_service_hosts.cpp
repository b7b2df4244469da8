// The service's manners toward each upstream host: rests after failures, caps on calls, the daily budget, the services' own refusals.
#include "service_test_fixture.h"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace relay_test;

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

} // namespace

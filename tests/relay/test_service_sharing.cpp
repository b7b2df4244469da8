// Requests sharing fetches: one call for many, pages in hand while a call goes on, waits that hold no thread and end once.
#include "service_test_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace relay_test;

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

} // namespace

// The relay service's test fixture: a scripted upstream, a hand-turned clock and the service made over them.
#pragma once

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
#include <memory>
#include <optional>
#include <stdexcept>

namespace relay_test {

inline const char kGeoBase[] = "http://geo.test/";
inline const char kForecastBase[] = "http://meteo.test/";
inline const std::string kForecastPrefix = std::string(kForecastBase) + "v1/meteofrance";
inline constexpr int64_t kStart = kParisAfternoon; // the forecast answer's day and hour
inline constexpr int64_t kFresh = 30 * 60;
inline constexpr int64_t kStale = 24 * 60 * 60;
inline constexpr bool kTimersByHand = true;

inline std::string geoUrl(const std::string& official)
{
    return relay::communeUrl(kGeoBase, official);
}

// The page addresses of the first `count` places that ask coordinates of their own.
inline std::vector<std::string> ownPointPages(std::size_t count)
{
    std::vector<std::string> lieuIds;
    for (const relay::Place& place : places().places()) {
        if (place.parent == 0 && lieuIds.size() < count)
            lieuIds.push_back("FR" + relay::fiveDigits(place.code));
    }
    return lieuIds;
}

inline Forecast scrape(const relay::Answer& answer)
{
    Forecast forecast;
    forecast.Page = answer.body;
    forecast.Parse("http://relay/");
    return forecast;
}

inline bool isOneLine(const std::string& body)
{
    return !body.empty() && body.back() == '\n' && std::count(body.begin(), body.end(), '\n') == 1;
}

// An upstream failure, what the log line must say about it, and whether it rests the host.
struct FailureCase {
    const char* name;
    relay::HttpResult result;
    const char* logged; // what the log line must say about the failure
    bool backsOff;
};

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

} // namespace relay_test

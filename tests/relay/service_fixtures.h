// Stand-ins for the relay service's surroundings: a scripted upstream that can hold calls, throw-away folders, upstream answers.
#pragma once

#include "relay/core/place_table.h"
#include "relay/embedded_data.h"
#include "relay/http_client.h"
#include "tests/support/fake_upstream.h"
#include "tests/support/scratch_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace relay_test {

// The place table built into the relay, read once.
inline const relay::PlaceTable& places()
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

// A folder of its own per test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("cirrane-relay-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The id of a process that has ended: it names no running process (short of the id's reuse).
inline pid_t endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return child;
}

inline relay::HttpResult httpAnswer(long status, std::string body)
{
    relay::HttpResult result;
    result.status = status;
    result.body = std::move(body);
    return result;
}

inline relay::HttpResult noAnswer(std::string error)
{
    relay::HttpResult result;
    result.error = std::move(error);
    return result;
}

// An upstream answering from a script (longest matching address prefix wins), counting what
// it was asked, and able to keep the calls to some addresses waiting until released.
class FakeUpstream {
public:
    void script(const std::string& prefix, relay::HttpResult result)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[prefix] = std::move(result);
    }

    void hold(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heldPrefix_ = prefix;
        holding_ = true;
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

    // True once `count` calls wait at the gate; false after a generous delay, so a fault shows as
    // a failure rather than a hung test.
    bool waitForHeldCalls(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return heldCalls_ >= count; });
    }

    int calls(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const std::string& url : urls_)
            count += url.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return count;
    }

    int totalCalls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(urls_.size());
    }

    // The most calls held at the gate at once so far.
    int mostHeldAtOnce() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostHeld_;
    }

    std::vector<std::string> urls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return urls_;
    }

    // The header lines of every call, in the order of urls().
    std::vector<std::vector<std::string>> headers() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return headers_;
    }

    relay::HttpGet client()
    {
        return [this](const relay::HttpRequest& request) { return serve(request); };
    }

private:
    relay::HttpResult serve(const relay::HttpRequest& request)
    {
        const std::string& url = request.url;
        std::unique_lock<std::mutex> lock(mutex_);
        urls_.push_back(url);
        headers_.push_back(request.headers);
        if (holding_ && url.compare(0, heldPrefix_.size(), heldPrefix_) == 0) {
            ++heldCalls_;
            mostHeld_ = std::max(mostHeld_, heldCalls_);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
            --heldCalls_;
        }
        const relay::HttpResult* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [prefix, result] : routes_) {
            if (url.compare(0, prefix.size(), prefix) == 0 && (best == nullptr || prefix.size() > bestLength)) {
                best = &result;
                bestLength = prefix.size();
            }
        }
        return best != nullptr ? *best : noAnswer("unscripted address " + url);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, relay::HttpResult> routes_;
    std::vector<std::string> urls_;
    std::vector<std::vector<std::string>> headers_;
    std::string heldPrefix_;
    bool holding_ = false;
    int heldCalls_ = 0;
    int mostHeld_ = 0;
};

// The coordinates service's answer for a commune; lon/lat in GeoJSON order.
inline std::string communeJson(const std::string& name, const std::string& code, double longitude, double latitude)
{
    return nlohmann::json{{"nom", name},
                          {"code", code},
                          {"centre", {{"type", "Point"}, {"coordinates", {longitude, latitude}}}}}
        .dump();
}

// Thursday 17 December 2026, 14:15 in Paris.
constexpr int64_t kParisAfternoon = 1'797'513'300;

// The fake upstream's forecast answer for Paris's 17 to 19 December 2026, asked at 14:15 local
// time; `dayMax` makes two answers tell apart on the page.
inline nlohmann::json forecastJson(double dayMax = 9)
{
    nlohmann::json forecast = testsupport::forecastAnswer(kParisAfternoon, "Europe/Paris");
    forecast["daily"]["temperature_2m_max"][0] = dayMax;
    return forecast;
}

inline std::string errorJson(const std::string& reason)
{
    return nlohmann::json{{"error", true}, {"reason", reason}}.dump();
}

} // namespace relay_test

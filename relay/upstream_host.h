// One upstream host as the relay calls it: its gate, its calls by outcome, and the forecast host's day's budget shared through the cache folder.
#pragma once

#include "relay/budget_store.h"
#include "relay/core/upstream_gate.h"
#include "relay/http_client.h"
#include "relay/relay_service.h"
#include "relay/time_source.h"
#include "relay/upstream_call.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace relay {

// "2026-12-17 14:15:00 UTC" for seconds since the epoch.
std::string utcTime(int64_t seconds);
// The UTC day number of seconds since the epoch.
int64_t utcDay(int64_t wall);

class UpstreamHost {
public:
    struct Names {
        const char* name;          // for /metrics: "forecast", "geo"
        const char* words;         // for texts: "the forecast service"
        const char* deniedWords;   // why a denial rests the host: "the API key was refused"
    };

    // `budget`: where the day's count is kept and shared, or null for a host without a budget.
    UpstreamHost(Names names, GateLimits limits, TimeSource& time, BudgetStore* budget,
                 std::function<void(const std::string&)> log);

    // Takes a place in the host's calls, waiting while its calls under way are at their most,
    // until `deadline` (monotonic); empty on success, else why not. With a budget the call takes
    // its count under the folder's lock: the stored count plus one, whichever relay stored it.
    std::string enter(std::chrono::milliseconds deadline);
    // Ends a call entered above; says what it did to the host, if anything ("; the forecast
    // service rests until ..."), for the log line and the 502's text.
    std::string leave(const HttpResult& result, const CallKind& kind);
    // Why the host cannot be called at `mono` (monotonic seconds) and `now` (wall seconds), or
    // empty when it can, or only has its calls under way.
    std::string whyNot(int64_t mono, int64_t now) const;
    // Calls waiting in enter() give up at once, and later ones too.
    void stop();

    // The host's calls by outcome and the wall second its rest ends (0: not resting).
    UpstreamStats stats(int64_t mono, int64_t now) const;
    int64_t usedOn(int64_t utcDay) const;
    void restoreUsed(int64_t utcDay, int64_t used);
    const char* words() const { return names_.words; }

private:
    std::string whyNotLocked(int64_t mono, int64_t now) const;

    const Names names_;
    TimeSource& time_;
    BudgetStore* budget_;
    std::function<void(const std::string&)> say_;

    mutable std::mutex mutex_; // never held across a call; held across the budget's disk only by enter()
    std::condition_variable callEnded_;
    UpstreamGate gate_;
    std::map<std::string, uint64_t> calls_;
    bool stopping_ = false;
};

} // namespace relay

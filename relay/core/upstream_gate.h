// When the relay may call one upstream host: its rest after failures, calls under way, calls a minute, calls a day.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string_view>

namespace relay {

// Figures the upstream's maintainers would ask of one address sharing their service.
struct GateLimits {
    int64_t firstRestSeconds = 60;   // after one failure; doubled on each failure in a row
    int64_t longestRestSeconds = 60 * 60;
    int64_t longestRetryAfterSeconds = 24 * 60 * 60; // a Retry-After beyond this is taken as this
    int maxInFlight = 4;
    int maxPerMinute = 60;
    int maxPerSecond = -1;    // calls started within one second of the monotonic clock; negative: no bound
    int64_t dailyBudget = -1; // calls per UTC day; negative: no budget
};

// What a host's failure looks like from here; anything else (a 4xx, an answer that cannot be
// used) concerns the one request, never the host.
enum class CallEnd { Success, HostFailure, RequestFailure };

// Pure bookkeeping for one host: every time is passed in. Monotonic seconds drive rests and the
// per-minute window, so a wall clock stepped back neither lengthens nor ends a rest; the UTC day
// number (wall seconds / 86400) drives the budget.
class UpstreamGate {
public:
    // Busy and SecondFull pass by themselves within moments: a caller may wait them out.
    enum class Verdict { Go, Resting, Busy, SecondFull, MinuteFull, BudgetSpent };

    explicit UpstreamGate(GateLimits limits);

    // Without starting anything: may a call start now?
    Verdict check(int64_t monotonic, int64_t utcDay) const;
    // Same, and when it says Go the call counts as started (in flight, this minute, this day).
    Verdict start(int64_t monotonic, int64_t utcDay);
    // Every started call ends once. retryAfterSeconds < 0: the answer carried none. A host failure
    // rests the host once: one that ends while the host already rests (a call that was under way
    // when another failed) lengthens the rest only by a longer Retry-After, and does not count
    // as one more failure in a row. namedRestSeconds >= 0: the failure said how long to rest (a
    // limit's 429, see restForLimitReason): that rest, neither doubled nor counted in the row.
    void finish(CallEnd end, int64_t monotonic, int64_t retryAfterSeconds = -1, int64_t namedRestSeconds = -1);

    // Monotonic second the rest ends; only meaningful while check() says Resting.
    int64_t restingUntil() const { return restUntil_; }
    bool resting(int64_t monotonic) const { return monotonic < restUntil_; }
    // When the oldest call of the last minute leaves the window.
    int64_t minuteFreesAt() const;
    int64_t budgetLeft(int64_t utcDay) const;
    int64_t usedOn(int64_t utcDay) const { return utcDay == day_ ? used_ : 0; }
    // The count kept across restarts for `utcDay`; a count for a day before the gate's is ignored.
    void restoreUsed(int64_t utcDay, int64_t used);
    int inFlight() const { return inFlight_; }

private:
    void forgetOldCalls(int64_t monotonic);

    GateLimits limits_;
    int64_t restUntil_ = std::numeric_limits<int64_t>::min();
    int failuresInRow_ = 0;
    int inFlight_ = 0;
    std::deque<int64_t> lastMinute_; // monotonic start of each call of the last 60 s, oldest first
    int64_t day_ = std::numeric_limits<int64_t>::min();
    int64_t used_ = 0;
};

// How long a 429 rests its host, from the reason the service gave and the wall clock (seconds
// since the epoch). The service clears its counters in a task that runs once a minute, so a
// limit ends up to a minute after its boundary: the minute's limit rests 60 s, the hour's until
// one minute past the next UTC hour, the day's until 00:01 UTC; too many calls at once rest a few
// seconds. -1 when the reason names no limit (the rest then doubles as for any failure).
int64_t restForLimitReason(std::string_view reason, int64_t wallNow);
inline constexpr int64_t kConcurrencyRestSeconds = 5;

// A Retry-After value in seconds from `now` (wall seconds): delay-seconds or an HTTP-date
// (IMF-fixdate and the two obsolete forms HTTP recipients still accept); -1 when absent or
// unreadable, 0 for a date already past.
int64_t retryAfterSeconds(std::string_view value, int64_t now);

} // namespace relay

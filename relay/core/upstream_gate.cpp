// One upstream host's manners: rests that double, calls under way, calls a minute, calls a day; and Retry-After.
#include "relay/core/upstream_gate.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

namespace relay {

namespace {

constexpr int64_t kMinute = 60;

} // namespace

UpstreamGate::UpstreamGate(GateLimits limits) : limits_(limits) {}

void UpstreamGate::forgetOldCalls(int64_t monotonic)
{
    while (!lastMinute_.empty() && monotonic - lastMinute_.front() >= kMinute)
        lastMinute_.pop_front();
}

UpstreamGate::Verdict UpstreamGate::check(int64_t monotonic, int64_t utcDay) const
{
    if (resting(monotonic))
        return Verdict::Resting;
    if (limits_.dailyBudget >= 0 && usedOn(utcDay) >= limits_.dailyBudget)
        return Verdict::BudgetSpent;
    const auto inWindow = std::count_if(lastMinute_.begin(), lastMinute_.end(),
                                        [&](int64_t started) { return monotonic - started < kMinute; });
    if (inWindow >= limits_.maxPerMinute)
        return Verdict::MinuteFull;
    if (limits_.maxPerSecond >= 0 &&
        std::count(lastMinute_.begin(), lastMinute_.end(), monotonic) >= limits_.maxPerSecond)
        return Verdict::SecondFull;
    if (inFlight_ >= limits_.maxInFlight)
        return Verdict::Busy;
    return Verdict::Go;
}

UpstreamGate::Verdict UpstreamGate::start(int64_t monotonic, int64_t utcDay)
{
    forgetOldCalls(monotonic);
    const Verdict verdict = check(monotonic, utcDay);
    if (verdict != Verdict::Go)
        return verdict;
    ++inFlight_;
    lastMinute_.push_back(monotonic);
    if (utcDay != day_) {
        day_ = utcDay;
        used_ = 0;
    }
    ++used_;
    return verdict;
}

void UpstreamGate::finish(CallEnd end, int64_t monotonic, int64_t retryAfterSeconds, int64_t namedRestSeconds)
{
    if (inFlight_ > 0)
        --inFlight_;
    switch (end) {
    case CallEnd::Success:
        failuresInRow_ = 0;
        restUntil_ = std::numeric_limits<int64_t>::min();
        break;
    case CallEnd::HostFailure: {
        // What the host itself asked for: a Retry-After, or the limit its reason names.
        const int64_t asked = std::min(std::max(retryAfterSeconds, namedRestSeconds), limits_.longestRetryAfterSeconds);
        if (resting(monotonic)) {
            // The failure the rest is for already counted; only the host's own word may push it on.
            if (asked >= 0)
                restUntil_ = std::max(restUntil_, monotonic + asked);
            break;
        }
        if (namedRestSeconds >= 0) {
            restUntil_ = std::max(restUntil_, monotonic + asked);
            break;
        }
        const int64_t retryAfter = asked;
        // 60 s, 120 s, 240 s … up to the longest rest; a Retry-After longer than that is honoured.
        int64_t rest = limits_.firstRestSeconds;
        for (int i = 0; i < failuresInRow_ && rest < limits_.longestRestSeconds; ++i)
            rest *= 2;
        rest = std::min(rest, limits_.longestRestSeconds);
        if (retryAfter >= 0)
            rest = std::max(rest, retryAfter);
        ++failuresInRow_;
        // Calls already under way when the host failed may end later; none shortens the rest.
        restUntil_ = std::max(restUntil_, monotonic + rest);
        break;
    }
    case CallEnd::RequestFailure:
        break;
    }
}

int64_t UpstreamGate::minuteFreesAt() const
{
    return lastMinute_.empty() ? 0 : lastMinute_.front() + kMinute;
}

int64_t UpstreamGate::budgetLeft(int64_t utcDay) const
{
    if (limits_.dailyBudget < 0)
        return -1;
    return std::max<int64_t>(0, limits_.dailyBudget - usedOn(utcDay));
}

void UpstreamGate::restoreUsed(int64_t utcDay, int64_t used)
{
    // A count from a day already over says nothing of today's.
    if (used < 0 || utcDay < day_)
        return;
    if (utcDay != day_) {
        day_ = utcDay;
        used_ = 0;
    }
    used_ = std::max(used_, used);
}

// ---- The service's limits ------------------------------------------------------------------

int64_t restForLimitReason(std::string_view reason, int64_t wallNow)
{
    constexpr int64_t kHour = 60 * kMinute;
    constexpr int64_t kDay = 24 * kHour;
    const auto names = [&](std::string_view word) { return reason.find(word) != std::string_view::npos; };
    // The next "one minute past" the period's boundary: refused within the first minute of a
    // period, the counters are yet to be cleared in that minute. Floors right before 1970 too.
    const auto minutePast = [&](int64_t period) {
        const int64_t end = wallNow - ((wallNow % period) + period) % period + kMinute;
        return (end > wallNow ? end : end + period) - wallNow;
    };
    if (names("Too many concurrent requests"))
        return kConcurrencyRestSeconds;
    if (names("Minutely"))
        return kMinute;
    if (names("Hourly"))
        return minutePast(kHour);
    if (names("Daily"))
        return minutePast(kDay);
    return -1;
}

// ---- Retry-After ---------------------------------------------------------------------------

namespace {

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view text)
{
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

int monthOf(std::string_view name)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == months[i])
            return i;
    }
    return -1;
}

// "08:49:37"
bool readTime(std::string_view text, std::tm& tm)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !allDigits(text.substr(0, 2)) ||
        !allDigits(text.substr(3, 2)) || !allDigits(text.substr(6, 2)))
        return false;
    tm.tm_hour = number(text.substr(0, 2));
    tm.tm_min = number(text.substr(3, 2));
    tm.tm_sec = number(text.substr(6, 2));
    return tm.tm_hour < 24 && tm.tm_min < 60 && tm.tm_sec < 61;
}

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            result.push_back(text.substr(at, end - at));
        at = end;
    }
    return result;
}

// The three HTTP-date forms: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994"; -1 when none.
int64_t httpDate(std::string_view text, int64_t now)
{
    const std::vector<std::string_view> w = words(text);
    std::tm tm{};
    if (w.size() == 6 && w[5] == "GMT" && w[0].size() == 4 && w[0][3] == ',') {
        if (w[1].size() != 2 || !allDigits(w[1]) || w[3].size() != 4 || !allDigits(w[3]) || !readTime(w[4], tm))
            return -1;
        tm.tm_mday = number(w[1]);
        tm.tm_mon = monthOf(w[2]);
        tm.tm_year = number(w[3]) - 1900;
    } else if (w.size() == 4 && w[3] == "GMT" && w[0].size() > 1 && w[0].back() == ',') {
        const std::string_view date = w[1];
        if (date.size() != 9 || date[2] != '-' || date[6] != '-' || !allDigits(date.substr(0, 2)) ||
            !allDigits(date.substr(7, 2)) || !readTime(w[2], tm))
            return -1;
        tm.tm_mday = number(date.substr(0, 2));
        tm.tm_mon = monthOf(date.substr(3, 3));
        // A two-digit year more than 50 years ahead is the latest past year with those digits.
        std::tm today{};
        const std::time_t nowTime = static_cast<std::time_t>(now);
        gmtime_r(&nowTime, &today);
        int year = (today.tm_year + 1900) / 100 * 100 + number(date.substr(7, 2));
        if (year > today.tm_year + 1900 + 50)
            year -= 100;
        tm.tm_year = year - 1900;
    } else if (w.size() == 5) {
        if (w[0].size() != 3 || w[2].empty() || w[2].size() > 2 || !allDigits(w[2]) || w[4].size() != 4 ||
            !allDigits(w[4]) || !readTime(w[3], tm))
            return -1;
        tm.tm_mon = monthOf(w[1]);
        tm.tm_mday = number(w[2]);
        tm.tm_year = number(w[4]) - 1900;
    } else {
        return -1;
    }
    if (tm.tm_mon < 0 || tm.tm_mday < 1 || tm.tm_mday > 31)
        return -1;
    const int64_t at = static_cast<int64_t>(timegm(&tm));
    return std::max<int64_t>(0, at - now);
}

} // namespace

int64_t retryAfterSeconds(std::string_view value, int64_t now)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (allDigits(value)) {
        // Anything past ten digits is beyond any cap the caller applies.
        return value.size() > 10 ? 9'999'999'999 : static_cast<int64_t>(std::stoll(std::string(value)));
    }
    return httpDate(value, now);
}

} // namespace relay

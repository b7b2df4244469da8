// An upstream host's manners kept: calls started and ended through its gate, rests said in wall time.
#include "relay/upstream_host.h"

#include <ctime>

namespace relay {

std::string utcTime(int64_t seconds)
{
    const auto when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

int64_t utcDay(int64_t wall)
{
    return wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
}

namespace {

// Wall time of a monotonic instant, for texts.
std::string wallText(int64_t monoInstant, int64_t mono, int64_t now)
{
    return utcTime(now + (monoInstant - mono));
}

} // namespace

UpstreamHost::UpstreamHost(Names names, GateLimits limits, TimeSource& time, BudgetStore* budget,
                           std::function<void(const std::string&)> log)
    : names_(names), time_(time), budget_(budget), say_(std::move(log)), gate_(limits)
{
}

std::string UpstreamHost::whyNot(int64_t mono, int64_t now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return whyNotLocked(mono, now);
}

std::string UpstreamHost::whyNotLocked(int64_t mono, int64_t now) const
{
    switch (gate_.check(mono, utcDay(now))) {
    case UpstreamGate::Verdict::Go:
    case UpstreamGate::Verdict::Busy:
        return std::string();
    case UpstreamGate::Verdict::SecondFull:
        return std::string(names_.words) + " had its calls for this second";
    case UpstreamGate::Verdict::Resting:
        return std::string(names_.words) + " rests until " + wallText(gate_.restingUntil(), mono, now);
    case UpstreamGate::Verdict::MinuteFull:
        return std::string(names_.words) + " had its calls for this minute; next at " +
               wallText(gate_.minuteFreesAt(), mono, now);
    case UpstreamGate::Verdict::BudgetSpent:
        return "daily budget spent; next calls from " + utcTime((utcDay(now) + 1) * 86400);
    }
    return std::string();
}

std::string UpstreamHost::enter(std::chrono::milliseconds deadline)
{
    using Verdict = UpstreamGate::Verdict;
    for (;;) {
        const int64_t day = utcDay(time_.wallSeconds());
        Verdict verdict = Verdict::Go;
        std::string why;
        const auto attempt = [&](int64_t stored) -> int64_t {
            std::lock_guard<std::mutex> lock(mutex_);
            const int64_t mono = time_.monotonicSeconds();
            if (stored >= 0)
                gate_.restoreUsed(day, stored);
            verdict = gate_.start(mono, day);
            if (verdict == Verdict::Go)
                return stored >= 0 ? gate_.usedOn(day) : -1;
            why = whyNotLocked(mono, time_.wallSeconds());
            return -1;
        };
        if (budget_ != nullptr) {
            std::string diskWhy;
            budget_->update(day, attempt, &diskWhy);
            if (!diskWhy.empty() && say_)
                say_(diskWhy);
        } else {
            attempt(-1);
        }
        if (verdict == Verdict::Go)
            return std::string();
        if (verdict != Verdict::Busy)
            return why.empty() ? std::string(names_.words) + " cannot be called now" : why;

        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_)
            return "the relay is stopping";
        // A call that ended meanwhile has already said so.
        if (gate_.check(time_.monotonicSeconds(), day) != verdict)
            continue;
        // The clock may be driven by hand: its reading bounds the wait, which then passes in
        // real time; a wait that ran out gives up whatever the clock says.
        const auto left = deadline - time_.monotonic();
        if (left <= std::chrono::milliseconds(0) || callEnded_.wait_for(lock, left) == std::cv_status::timeout)
            return std::string(names_.words) + " has all its calls under way";
    }
}

std::string UpstreamHost::leave(const HttpResult& result, const CallKind& kind)
{
    const int64_t now = time_.wallSeconds();
    const int64_t mono = time_.monotonicSeconds();
    std::string consequence;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t retryAfter = result.retryAfter.empty() ? -1 : retryAfterSeconds(result.retryAfter, now);
        gate_.finish(kind.end, mono, retryAfter, namedRestSeconds(result, now));
        ++calls_[kind.outcome];
        if (kind.end == CallEnd::HostFailure && gate_.resting(mono)) {
            if (isDenied(result))
                consequence = "; " + std::string(names_.deniedWords);
            consequence +=
                "; " + std::string(names_.words) + " rests until " + wallText(gate_.restingUntil(), mono, now);
        }
    }
    callEnded_.notify_all();
    return consequence;
}

void UpstreamHost::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    callEnded_.notify_all();
}

UpstreamStats UpstreamHost::stats(int64_t mono, int64_t now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    UpstreamStats upstream;
    upstream.host = names_.name;
    upstream.calls = calls_;
    upstream.restingUntil = gate_.resting(mono) ? now + (gate_.restingUntil() - mono) : 0;
    return upstream;
}

int64_t UpstreamHost::usedOn(int64_t day) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return gate_.usedOn(day);
}

void UpstreamHost::restoreUsed(int64_t day, int64_t used)
{
    std::lock_guard<std::mutex> lock(mutex_);
    gate_.restoreUsed(day, used);
}

} // namespace relay

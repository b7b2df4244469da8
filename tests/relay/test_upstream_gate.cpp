// One upstream host's gate, by hand-turned clocks: the limits no timing of real calls could show, and Retry-After's forms.
#include "relay/core/upstream_gate.h"

#include <gtest/gtest.h>

namespace {

using relay::CallEnd;
using relay::UpstreamGate;
using Verdict = relay::UpstreamGate::Verdict;

constexpr int64_t kDay = 20804; // 17 December 2026
constexpr int64_t kNow = 1'797'500'000; // 09:33:20 UTC that day

TEST(UpstreamGateTest, CallsUnderWayAMinuteAndADay)
{
    relay::GateLimits limits;
    limits.dailyBudget = 70;
    UpstreamGate gate(limits);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gate.start(0, kDay), Verdict::Go);
    EXPECT_EQ(gate.start(0, kDay), Verdict::Busy);
    gate.finish(CallEnd::Success, 1);
    EXPECT_EQ(gate.start(1, kDay), Verdict::Go);

    // Sixty starts within a minute, whatever ends between them.
    for (int i = 5; i < 60; ++i) {
        gate.finish(CallEnd::RequestFailure, 2);
        EXPECT_EQ(gate.start(2, kDay), Verdict::Go) << i;
    }
    gate.finish(CallEnd::Success, 3);
    EXPECT_EQ(gate.start(59, kDay), Verdict::MinuteFull);
    EXPECT_EQ(gate.minuteFreesAt(), 60);
    EXPECT_EQ(gate.start(60, kDay), Verdict::Go); // the four at 0 left the window
    EXPECT_EQ(gate.budgetLeft(kDay), 9);

    gate.restoreUsed(kDay, 70);
    gate.finish(CallEnd::Success, 120);
    EXPECT_EQ(gate.start(120, kDay), Verdict::BudgetSpent);
    EXPECT_EQ(gate.budgetLeft(kDay), 0);
    EXPECT_EQ(gate.start(120, kDay + 1), Verdict::Go);
    EXPECT_EQ(gate.budgetLeft(kDay + 1), 69);
    gate.restoreUsed(kDay, 3); // another day's count changes nothing
    EXPECT_EQ(gate.budgetLeft(kDay + 1), 69);
}

TEST(UpstreamGateTest, CallsASecond)
{
    relay::GateLimits limits;
    limits.maxPerSecond = 5;
    limits.maxInFlight = 100;
    UpstreamGate gate(limits);
    for (int second = 10; second < 13; ++second) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(gate.start(second, kDay), Verdict::Go) << second << " " << i;
        EXPECT_EQ(gate.start(second, kDay), Verdict::SecondFull) << second;
    }
    EXPECT_EQ(gate.start(13, kDay), Verdict::Go);
}

TEST(UpstreamGateTest, ACallUnderWayWhenTheHostFailedNeverShortensItsRest)
{
    UpstreamGate gate{relay::GateLimits()};
    ASSERT_EQ(gate.start(0, kDay), Verdict::Go);
    ASSERT_EQ(gate.start(0, kDay), Verdict::Go);
    gate.finish(CallEnd::HostFailure, 0, 600);
    EXPECT_EQ(gate.check(10, kDay), Verdict::Resting);
    gate.finish(CallEnd::HostFailure, 10); // the second call, ending later with a shorter rest
    EXPECT_EQ(gate.restingUntil(), 600);
    EXPECT_EQ(gate.check(599, kDay), Verdict::Resting);
    EXPECT_EQ(gate.check(600, kDay), Verdict::Go);
}

TEST(UpstreamGateTest, FailuresTogetherRestTheHostOnce)
{
    UpstreamGate gate{relay::GateLimits()};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(gate.start(0, kDay), Verdict::Go);
    for (int i = 0; i < 4; ++i)
        gate.finish(CallEnd::HostFailure, 1);
    EXPECT_EQ(gate.restingUntil(), 61);
    // The next failure after the rest is the second in a row, not the fifth.
    ASSERT_EQ(gate.start(61, kDay), Verdict::Go);
    gate.finish(CallEnd::HostFailure, 61);
    EXPECT_EQ(gate.restingUntil(), 181);

    // While resting, only the host's own longer word pushes the rest on.
    ASSERT_EQ(gate.start(0, kDay + 1), Verdict::Resting);
    UpstreamGate other{relay::GateLimits()};
    ASSERT_EQ(other.start(0, kDay), Verdict::Go);
    ASSERT_EQ(other.start(0, kDay), Verdict::Go);
    ASSERT_EQ(other.start(0, kDay), Verdict::Go);
    other.finish(CallEnd::HostFailure, 0);
    other.finish(CallEnd::HostFailure, 5, 30);
    EXPECT_EQ(other.restingUntil(), 60);
    other.finish(CallEnd::HostFailure, 5, 300);
    EXPECT_EQ(other.restingUntil(), 305);
}

TEST(UpstreamGateTest, ALimitsReasonSaysWhenTheRestEnds)
{
    // Thursday 17 December 2026, 09:33:20 UTC; the service clears its counters a minute after each boundary.
    const struct {
        const char* reason;
        int64_t rest;
    } cases[] = {
        {"Minutely API request limit exceeded. Please try again in one minute.", 60},
        {"Hourly API request limit exceeded. Please try again in the next hour.", 1'797'501'660 - kNow}, // 10:01
        {"Daily API request limit exceeded. Please try again tomorrow.", 1'797'552'060 - kNow},          // 00:01
        {"Too many concurrent requests", relay::kConcurrencyRestSeconds},
        {"Latitude must be in range of -90 to 90\xC2\xB0. Given: 91.0.", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relay::restForLimitReason(c.reason, kNow), c.rest) << c.reason;
    // On the hour itself the counters are not cleared yet: the rest runs to one minute past.
    EXPECT_EQ(relay::restForLimitReason("Hourly API request limit exceeded.", 1'797'501'600), 60);

    // A named rest is neither doubled nor counted among failures in a row.
    UpstreamGate gate{relay::GateLimits()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(gate.start(i * 7200, kDay), Verdict::Go);
        gate.finish(CallEnd::HostFailure, i * 7200, -1, 60);
        EXPECT_EQ(gate.restingUntil(), i * 7200 + 60);
    }
    ASSERT_EQ(gate.start(30000, kDay), Verdict::Go);
    gate.finish(CallEnd::HostFailure, 30000, -1, 15 * 3600);
    EXPECT_EQ(gate.restingUntil(), 30000 + 15 * 3600);
    ASSERT_EQ(gate.start(30000 + 15 * 3600, kDay), Verdict::Go);
    gate.finish(CallEnd::HostFailure, 30000 + 15 * 3600);
    EXPECT_EQ(gate.restingUntil(), 30000 + 15 * 3600 + 60);
}

TEST(UpstreamGateTest, RetryAfterForms)
{
    const struct {
        const char* value;
        int64_t seconds;
    } cases[] = {
        {"120", 120},
        {" 120 ", 120},
        {"0", 0},
        {"99999999999999999999", 9'999'999'999},
        {"Thu, 17 Dec 2026 10:00:00 GMT", 1600},
        {"Thursday, 17-Dec-26 10:00:00 GMT", 1600},
        {"Thu Dec 17 10:00:00 2026", 1600},
        {"Thu Dec  7 10:00:00 2026", 0}, // a date already past
        {"Fri, 01 Jan 2027 00:00:00 GMT", 1'798'761'600 - kNow},
        {"Friday, 01-Jan-77 00:00:00 GMT", 0}, // 1977, not 2077: more than fifty years ahead
        {"", -1},
        {"-5", -1},
        {"1.5", -1},
        {"soon", -1},
        {"Thu, 17 Dec 2026 10:00:00 CET", -1},
        {"Thu, 17 Foo 2026 10:00:00 GMT", -1},
        {"Thu, 17 Dec 2026 25:00:00 GMT", -1},
        {"Thu, 7 Dec 2026 10:00:00 GMT", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relay::retryAfterSeconds(c.value, kNow), c.seconds) << '"' << c.value << '"';
}

} // namespace

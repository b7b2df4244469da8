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

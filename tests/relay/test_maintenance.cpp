// The pruning hour: kept by the clock's timers and by requests, and always run in the background, never on the timer's thread.
#include "relay/maintenance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A clock turned by hand whose timers wait for fire().
struct HandClock : relay::TimeSource {
    int64_t wallSeconds() const override { return seconds; }
    std::chrono::milliseconds monotonic() const override { return std::chrono::seconds(seconds); }
    void after(std::chrono::milliseconds, std::function<void()> task) override { timers.push_back(std::move(task)); }
    void fire()
    {
        std::vector<std::function<void()>> due;
        due.swap(timers);
        for (auto& timer : due)
            timer();
    }
    int64_t seconds = 1000;
    std::vector<std::function<void()>> timers;
};

struct MaintenanceTest : ::testing::Test {
    HandClock clock;
    relay::OwnTimers timers{clock};
    int prunings = 0;
    std::vector<std::function<void()>> background;
    relay::Maintenance maintenance{clock, 3600, [this] { ++prunings; },
                                   [this](std::function<void()> task) { background.push_back(std::move(task)); }};

    int runBackground()
    {
        std::vector<std::function<void()>> tasks;
        tasks.swap(background);
        for (auto& task : tasks)
            task();
        return static_cast<int>(tasks.size());
    }
};

TEST_F(MaintenanceTest, ThePeriodsTimerHandsThePruningToTheBackground)
{
    maintenance.start();
    EXPECT_EQ(prunings, 1);
    maintenance.keepTime(timers);

    // The timer's whole seconds may not show the hour as over: the pruning is due all the same.
    clock.seconds += 3599;
    clock.fire();
    EXPECT_EQ(prunings, 1); // nothing on the timer's thread
    EXPECT_EQ(clock.timers.size(), 1u); // the next hour's
    EXPECT_EQ(runBackground(), 1);
    EXPECT_EQ(prunings, 2);

    // A request that sees the hour over and the timer at its end share one pruning.
    clock.seconds += 3600;
    maintenance.nudge();
    clock.fire();
    maintenance.nudge();
    EXPECT_EQ(runBackground(), 1);
    EXPECT_EQ(prunings, 3);
    maintenance.nudge();
    EXPECT_EQ(runBackground(), 0);
    timers.close();
}

} // namespace

// The relay's pruning hour, kept by requests and by the clock's timers.
#include "relay/maintenance.h"

#include <algorithm>
#include <chrono>

namespace relay {

Maintenance::Maintenance(TimeSource& time, int64_t periodSeconds, std::function<void()> prune, Spawn spawn)
    : time_(time), periodSeconds_(periodSeconds), prune_(std::move(prune)), spawn_(std::move(spawn))
{
}

void Maintenance::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = time_.monotonicSeconds();
    }
    prune_();
}

void Maintenance::nudge()
{
    queue(false);
}

void Maintenance::queue(bool due)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due_ = due_ || due;
        if (queued_ || (!due_ && time_.monotonicSeconds() - last_ < periodSeconds_))
            return;
        queued_ = true;
    }
    spawn_([this] { run(); });
}

void Maintenance::run(bool due)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t mono = time_.monotonicSeconds();
        due = due || due_;
        queued_ = false;
        due_ = false;
        if (!due && mono - last_ < periodSeconds_)
            return;
        last_ = mono;
    }
    prune_();
}

void Maintenance::keepTime(OwnTimers& timers)
{
    const auto period = std::chrono::seconds(std::max<int64_t>(1, periodSeconds_));
    timers.after(period, [this, &timers] {
        // The pruning reads the header of every stored file (seconds, with tens of thousands):
        // on the timer's thread it would hold back the timers that end the waits.
        queue(true);
        keepTime(timers);
    });
}

} // namespace relay

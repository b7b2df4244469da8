// The machine's clocks behind the relay's one clock.
#include "relay/time_source.h"

namespace relay {

int64_t SystemTime::wallSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::chrono::milliseconds SystemTime::monotonic() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SystemTime::after(std::chrono::milliseconds delay, std::function<void()> task)
{
    timers_.after(delay, std::move(task));
}

void OwnTimers::after(std::chrono::milliseconds delay, std::function<void()> task)
{
    time_.after(delay, [alive = alive_, task = std::move(task)] {
        std::lock_guard<std::mutex> lock(alive->mutex);
        if (alive->alive)
            task();
    });
}

void OwnTimers::close()
{
    std::lock_guard<std::mutex> lock(alive_->mutex);
    alive_->alive = false;
}

} // namespace relay

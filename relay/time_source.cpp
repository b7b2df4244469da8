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

} // namespace relay

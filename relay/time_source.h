// The relay's one clock: the wall time its texts and days are told in, the monotonic time its rests and waits run on, and the timer that ends those waits.
#pragma once

#include "relay/timer_queue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace relay {

class TimeSource {
public:
    virtual ~TimeSource() = default;

    // Seconds since the epoch; may be stepped either way.
    virtual int64_t wallSeconds() const = 0;
    // Never stepped back; only differences between two readings mean anything.
    virtual std::chrono::milliseconds monotonic() const = 0;
    // Runs `task` from a thread of the source's once `delay` has passed on monotonic(). A task
    // whose time has not come when the source is destroyed is dropped; its owner must not be
    // gone before the task runs, or must guard against it.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    int64_t monotonicSeconds() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(monotonic()).count();
    }
};

// The machine's clocks and a timer thread of its own.
class SystemTime : public TimeSource {
public:
    int64_t wallSeconds() const override;
    std::chrono::milliseconds monotonic() const override;
    void after(std::chrono::milliseconds delay, std::function<void()> task) override;

private:
    TimerQueue timers_;
};

// Timers an owner sets on a clock that outlives it: those whose time comes after close() do nothing.
class OwnTimers {
public:
    explicit OwnTimers(TimeSource& time) : time_(time) {}

    void after(std::chrono::milliseconds delay, std::function<void()> task);
    // Waits for a task under way; the owner's later ones find it gone.
    void close();

private:
    struct Alive {
        std::mutex mutex;
        bool alive = true;
    };
    TimeSource& time_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

} // namespace relay

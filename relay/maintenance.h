// When the relay prunes its memory and disk: once a period on its clock, nudged by requests or kept by the clock's timers.
#pragma once

#include "relay/task_pool.h"
#include "relay/time_source.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace relay {

class Maintenance {
public:
    // `prune` does the work, outside any lock of this; `spawn` runs it in the background.
    Maintenance(TimeSource& time, int64_t periodSeconds, std::function<void()> prune, Spawn spawn);

    // The period starts now, with a pruning in the caller's thread.
    void start();
    // A request came: once the period is over, one pruning goes to the background however many
    // requests see it.
    void nudge();
    // Prunes when the period is over, or whatever the time when `due` (a timer set for the
    // period's end, which the clock's whole seconds may not show as over yet).
    void run(bool due = false);
    // Prunes at every period's end by `timers`, even when no request comes, in the background.
    void keepTime(OwnTimers& timers);

private:
    // Hands one pruning to the background unless one is queued already; `due` as for run().
    void queue(bool due);

    TimeSource& time_;
    const int64_t periodSeconds_;
    std::function<void()> prune_;
    Spawn spawn_;
    std::mutex mutex_;
    int64_t last_ = 0; // monotonic seconds of the last pruning
    bool queued_ = false;
    bool due_ = false; // the queued pruning was asked for by the period's timer
};

} // namespace relay

// Requests sharing fetches: one fetch a point at a time, whoever asks meanwhile waits on it, and each wait ends exactly once.
#pragma once

#include "relay/task_pool.h"
#include "relay/time_source.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace relay {

class FetchCoordinator {
public:
    // How a wait ended: its fetch's end (ok, or why not), its timer, the stop, or no room to wait.
    struct Outcome {
        bool ok = false;
        std::string reason; // why not, for the 502's line
        bool stopping = false;
        bool busy = false;
    };
    // Answers one request; called exactly once, from whichever thread ended its wait.
    using Ending = std::function<void(const Outcome&)>;

    // `maxWaiting`: requests waiting at once; past that, a request does not wait.
    FetchCoordinator(OwnTimers& timers, Spawn spawn, std::size_t maxWaiting);

    // Waits on the fetch for `point`, starting `run` in the background when none is under way.
    // Past the cap on waiting requests, or once the waits are ended, `end` is called at once
    // (busy, or stopping) and a fetch starts only when `startWhenFull`. A wait ends at the latest
    // when `left` has passed on the clock.
    void join(int32_t point, const std::function<Outcome()>& run, bool startWhenFull, Ending end,
              std::chrono::milliseconds left);
    // Ends every wait now, and every later one at once: for stopping.
    void endWaits();

private:
    // A fetch under way and the waits on its end, taken under the lock when it ends.
    struct Fetch {
        std::vector<uint64_t> waiting;
    };

    void start(int32_t point, const std::function<Outcome()>& run); // with the lock held
    void finish(uint64_t id, const Outcome& outcome);

    OwnTimers& timers_;
    Spawn spawn_;
    const std::size_t maxWaiting_;
    std::mutex mutex_; // held for bookkeeping only, never across a fetch or an answer
    std::unordered_map<int32_t, std::shared_ptr<Fetch>> fetches_; // under way, by point
    std::unordered_map<uint64_t, Ending> waits_;                  // by number
    uint64_t nextWait_ = 0;
    bool ended_ = false;
};

} // namespace relay

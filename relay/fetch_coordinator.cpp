// Shared fetches and the requests waiting on them; whoever takes a wait out of the book answers it.
#include "relay/fetch_coordinator.h"

#include <algorithm>

namespace relay {

FetchCoordinator::FetchCoordinator(OwnTimers& timers, Spawn spawn, std::size_t maxWaiting)
    : timers_(timers), spawn_(std::move(spawn)), maxWaiting_(maxWaiting)
{
}

void FetchCoordinator::join(int32_t point, const std::function<Outcome()>& run, bool startWhenFull, Ending end,
                            std::chrono::milliseconds left)
{
    uint64_t id = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto running = fetches_.find(point);
        const bool full = ended_ || waits_.size() >= maxWaiting_;
        std::shared_ptr<Fetch> fetch;
        if (running != fetches_.end())
            fetch = running->second;
        else if (!full || startWhenFull)
            start(point, run);
        if (full) {
            Outcome refused;
            refused.stopping = ended_;
            refused.busy = !ended_;
            lock.unlock();
            return end(refused);
        }
        if (!fetch)
            fetch = fetches_.at(point);
        id = ++nextWait_;
        waits_.emplace(id, std::move(end));
        fetch->waiting.push_back(id);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waits_.count(id) == 0)
            return; // its fetch ended already
    }
    timers_.after(std::max(std::chrono::milliseconds(0), left), [this, id] {
        Outcome late;
        late.reason = "the upstream services did not answer in time";
        finish(id, late);
    });
}

void FetchCoordinator::start(int32_t point, const std::function<Outcome()>& run)
{
    auto call = std::make_shared<Fetch>();
    fetches_.emplace(point, call);
    spawn_([this, point, call, run] {
        const Outcome outcome = run();
        std::vector<uint64_t> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto running = fetches_.find(point);
            if (running != fetches_.end() && running->second == call)
                fetches_.erase(running);
            waiting.swap(call->waiting);
        }
        for (uint64_t id : waiting)
            finish(id, outcome);
    });
}

void FetchCoordinator::finish(uint64_t id, const Outcome& outcome)
{
    Ending end;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = waits_.find(id);
        if (found == waits_.end())
            return; // its fetch, its timer or the stop took it first
        end = std::move(found->second);
        waits_.erase(found);
    }
    end(outcome);
}

void FetchCoordinator::endWaits()
{
    std::unordered_map<uint64_t, Ending> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ending.swap(waits_);
    }
    Outcome stopped;
    stopped.stopping = true;
    for (auto& wait : ending)
        wait.second(stopped);
}

} // namespace relay

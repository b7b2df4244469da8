// A few threads that run the relay's upstream calls, so that a request can stop waiting while its call goes on.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace relay {

// Hands a task to whatever runs the relay's background work; tests pass one they run by hand.
using Spawn = std::function<void(std::function<void()>)>;

class TaskPool {
public:
    explicit TaskPool(int threads);
    // Tasks under way finish; tasks not yet started are dropped.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void run(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace relay

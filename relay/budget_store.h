// The day's count of forecast calls, one per cache folder, shared by every relay that uses the folder.
#pragma once

#include "relay/disk_cache.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace relay {

// The count lives in the cache entry "budget-<day>", replaced whole on every write; the lock is a
// file of its own beside it ("budget.lock"), never replaced, so that an flock taken on it holds
// for every process whatever the entry's renames. Without a folder the count lives in memory.
class BudgetStore {
public:
    // How long an update waits for the folder's flock before it counts in memory alone.
    static constexpr std::chrono::milliseconds kLockWait{1000};

    explicit BudgetStore(DiskCache cache, std::chrono::milliseconds lockWait = kLockWait);
    BudgetStore(const BudgetStore&) = delete;
    BudgetStore& operator=(const BudgetStore&) = delete;

    // Under this process's lock and the folder's flock: reads the stored count of `utcDay` (0 when
    // none), hands it to `decide`, and stores what `decide` returns when that is not negative.
    // Returns what `decide` returned. A disk that refuses leaves the count in memory, and `why`
    // (when given) says so on one line. A flock another relay holds past `lockWait` does the
    // same, said once: later updates only try the lock, and count in memory until they get it.
    // `decide` must be quick: other relays wait on it.
    int64_t update(int64_t utcDay, const std::function<int64_t(int64_t stored)>& decide, std::string* why = nullptr);

    // The stored count of `utcDay`, read without the lock (for /metrics and the start).
    int64_t stored(int64_t utcDay) const;

    static std::string keyOf(int64_t utcDay);

private:
    int64_t readCount(int64_t utcDay) const;

    DiskCache cache_;
    const std::chrono::milliseconds lockWait_;
    std::mutex mutex_;
    bool lockLost_ = false;   // the flock was waited for in vain and not had since
    int64_t memoryDay_ = -1;  // what the disk could not keep
    int64_t memoryCount_ = 0;
};

} // namespace relay

// The shared daily count: read, raised and written back under one lock per process and one flock per folder.
#include "relay/budget_store.h"

#include "common/io/file_bytes.h"
#include "relay/core/page_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace relay {

namespace {

constexpr char kLockFile[] = "budget.lock";

// One try, again after a signal.
int lockNow(int fd)
{
    int status = 0;
    do
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);
    return status;
}

// flock has no time-out: a thread of its own waits in it, in the kernel's queue beside the other
// waiters, and is given up after `wait`. The descriptor is then its: it closes it once the lock
// comes, or with the process. Returns the locked descriptor, or -1 (it is gone).
int waitFor(int fd, std::chrono::milliseconds wait)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool locked = false;
        bool done = false;
        bool givenUp = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, fd] {
        int status = 0;
        do
            status = ::flock(fd, LOCK_EX);
        while (status != 0 && errno == EINTR);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->locked = status == 0;
        shared->done = true;
        if (shared->givenUp)
            ::close(fd);
        shared->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (shared->changed.wait_for(lock, wait, [&] { return shared->done; }) && shared->locked)
        return fd;
    if (shared->done)
        ::close(fd);
    else
        shared->givenUp = true;
    return -1;
}

// The flock on the lock file, released with the descriptor. Waited for up to `wait` only: a
// sibling relay that was stopped (SIGSTOP) or hangs on a network folder holds it for good.
class FolderLock {
public:
    FolderLock(const std::string& folder, std::chrono::milliseconds wait, std::string& why)
    {
        if (folder.empty() || !makeFolders(folder, 0700, &why))
            return;
        const std::string path = folder + "/" + kLockFile;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            why = "cannot open the budget's lock file";
            return;
        }
        if (lockNow(fd_) == 0)
            return;
        if (errno == EWOULDBLOCK) {
            // No wait at all (the count is in memory already): no thread either.
            if (wait.count() > 0) {
                fd_ = waitFor(fd_, wait);
            } else {
                ::close(fd_);
                fd_ = -1;
            }
            if (fd_ >= 0)
                return;
            timedOut_ = true;
            why = "another relay has held the budget's lock file for over " + std::to_string(wait.count()) + " ms";
            return;
        }
        why = "cannot lock the budget's lock file";
        ::close(fd_);
        fd_ = -1;
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    bool timedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool timedOut_ = false;
};

} // namespace

BudgetStore::BudgetStore(DiskCache cache, std::chrono::milliseconds lockWait)
    : cache_(std::move(cache)), lockWait_(lockWait)
{
}

std::string BudgetStore::keyOf(int64_t utcDay)
{
    return "budget-" + fiveDigits(static_cast<int32_t>(utcDay % 100000));
}

int64_t BudgetStore::readCount(int64_t utcDay) const
{
    const std::optional<DiskCache::Entry> entry = cache_.read(keyOf(utcDay));
    if (!entry)
        return 0;
    const std::string& count = entry->body;
    // Ten digits at most: more than any budget the options allow, and no overflow.
    const bool readable = !count.empty() && count.size() <= 10 &&
                          std::all_of(count.begin(), count.end(), [](char d) { return d >= '0' && d <= '9'; });
    return readable ? std::stoll(count) : 0;
}

int64_t BudgetStore::stored(int64_t utcDay) const
{
    return readCount(utcDay);
}

int64_t BudgetStore::update(int64_t utcDay, const std::function<int64_t(int64_t stored)>& decide, std::string* why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string reason;
    // Once the lock was waited for in vain, the count goes on in memory and the lock is only
    // tried, so that no call waits again until the sibling lets go.
    const FolderLock folderLock(cache_.folder(), lockLost_ ? std::chrono::milliseconds(0) : lockWait_, reason);
    const bool firstLoss = folderLock.timedOut() && !lockLost_;
    lockLost_ = folderLock.timedOut() || (lockLost_ && !folderLock.held());
    if (memoryDay_ != utcDay) {
        memoryDay_ = utcDay;
        memoryCount_ = 0;
    }
    // The larger of the two: a disk that failed a moment ago must not make the count go back.
    const int64_t before = std::max(memoryCount_, folderLock.held() ? readCount(utcDay) : int64_t{0});
    const int64_t after = decide(before);
    if (after < 0)
        return after;
    memoryCount_ = std::max(memoryCount_, after);
    // Synced, file and folder: after a power cut the day's count must not read as 0 again.
    if (folderLock.held() &&
        cache_.write(keyOf(utcDay), DiskCache::Entry{utcDay * 86400, std::to_string(after)}, &reason, true))
        return after;
    // A lock held elsewhere is said once, not at every call it holds back.
    if (why != nullptr && (!lockLost_ || firstLoss))
        *why = "daily budget count kept in memory only: " + (reason.empty() ? std::string("no cache folder") : reason);
    return after;
}

} // namespace relay

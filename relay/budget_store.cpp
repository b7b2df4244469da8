// The shared daily count: read, raised and written back under one lock per process and one flock per folder.
#include "relay/budget_store.h"

#include "common/io/file_bytes.h"
#include "relay/core/page_writer.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace relay {

namespace {

constexpr char kLockFile[] = "budget.lock";

// The flock on the lock file, released with the descriptor.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder, std::string& why)
    {
        if (folder.empty() || !makeFolders(folder, 0700, &why))
            return;
        const std::string path = folder + "/" + kLockFile;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            why = "cannot open the budget's lock file";
            return;
        }
        int status = 0;
        do
            status = ::flock(fd_, LOCK_EX);
        while (status != 0 && errno == EINTR);
        if (status != 0) {
            why = "cannot lock the budget's lock file";
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

BudgetStore::BudgetStore(DiskCache cache) : cache_(std::move(cache)) {}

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
    const FolderLock folderLock(cache_.folder(), reason);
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
    if (folderLock.held() && cache_.write(keyOf(utcDay), DiskCache::Entry{utcDay * 86400, std::to_string(after)}, &reason))
        return after;
    if (why != nullptr)
        *why = "daily budget count kept in memory only: " + (reason.empty() ? std::string("no cache folder") : reason);
    return after;
}

} // namespace relay

// The daily count shared through a cache folder: relays on one folder never give the same count twice nor go back.
#include "relay/budget_store.h"
#include "tests/relay/service_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t kDay = 20804;

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

int64_t takeOne(relay::BudgetStore& store, int64_t budget)
{
    return store.update(kDay, [budget](int64_t stored) { return stored < budget ? stored + 1 : -1; });
}

TEST(BudgetStoreTest, TwoStoresOnOneFolderShareOneCount)
{
    relay_test::TempFolder folder;
    relay::BudgetStore first{relay::DiskCache(folder.str())};
    relay::BudgetStore second{relay::DiskCache(folder.str())};
    constexpr int kThreads = 4;
    constexpr int kCalls = 60;
    std::vector<std::vector<int64_t>> taken(2 * kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kThreads; ++t) {
        threads.emplace_back([&, t] {
            relay::BudgetStore& store = t % 2 == 0 ? first : second;
            for (int i = 0; i < kCalls; ++i)
                taken[static_cast<size_t>(t)].push_back(takeOne(store, 1000));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int64_t> counts;
    for (const std::vector<int64_t>& mine : taken) {
        // Each caller sees its own counts rise.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        counts.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(counts.size(), static_cast<size_t>(2 * kThreads * kCalls));
    EXPECT_EQ(*counts.begin(), 1);
    EXPECT_EQ(*counts.rbegin(), 2 * kThreads * kCalls);
    EXPECT_EQ(first.stored(kDay), 2 * kThreads * kCalls);
    EXPECT_EQ(second.stored(kDay + 1), 0);

    // The lock file stays the same file while the count's is replaced on every write.
    const std::string lock = (folder.path() / "budget.lock").string();
    const std::string count = (folder.path() / (relay::BudgetStore::keyOf(kDay) + ".cache")).string();
    const ino_t lockBefore = inodeOf(lock);
    const ino_t countBefore = inodeOf(count);
    EXPECT_EQ(takeOne(first, 2 * kThreads * kCalls + 1), 2 * kThreads * kCalls + 1);
    EXPECT_EQ(inodeOf(lock), lockBefore);
    EXPECT_NE(inodeOf(count), countBefore);
    EXPECT_EQ(takeOne(second, 2 * kThreads * kCalls + 1), -1); // spent: nothing stored
    EXPECT_EQ(first.stored(kDay), 2 * kThreads * kCalls + 1);
}

TEST(BudgetStoreTest, ACountTheDiskRefusesStaysInMemoryAndNeverGoesBack)
{
    relay_test::TempFolder folder;
    relay::BudgetStore store{relay::DiskCache(folder.str())};
    EXPECT_EQ(takeOne(store, 10), 1);
    EXPECT_EQ(takeOne(store, 10), 2);
    // The folder goes away and a file takes its place: nothing can be written any more.
    std::filesystem::remove_all(folder.path());
    testsupport::writeBytes(folder.str(), "not a folder");
    std::string why;
    EXPECT_EQ(store.update(kDay, [](int64_t stored) { return stored + 1; }, &why), 3);
    EXPECT_NE(why.find("memory only"), std::string::npos) << why;
    EXPECT_EQ(takeOne(store, 10), 4);
    std::filesystem::remove(folder.path());

    relay::BudgetStore memoryOnly{relay::DiskCache("")};
    EXPECT_EQ(takeOne(memoryOnly, 2), 1);
    EXPECT_EQ(takeOne(memoryOnly, 2), 2);
    EXPECT_EQ(takeOne(memoryOnly, 2), -1);
}

TEST(BudgetStoreTest, ALockHeldElsewhereIsWaitedForAWhileThenTheCountGoesOnInMemorySaidOnce)
{
    relay_test::TempFolder folder;
    relay::BudgetStore store{relay::DiskCache(folder.str()), std::chrono::milliseconds(50)};
    EXPECT_EQ(takeOne(store, 100), 1);
    // A sibling relay stopped while it held the lock: a description of the file of its own.
    const int sibling = ::open((folder.path() / "budget.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(sibling, 0);
    ASSERT_EQ(::flock(sibling, LOCK_EX), 0);

    std::vector<int64_t> counts;
    std::vector<std::string> said;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread updates([&] {
        for (int i = 0; i < 3; ++i) {
            std::string why;
            counts.push_back(store.update(kDay, [](int64_t stored) { return stored + 1; }, &why));
            if (!why.empty())
                said.push_back(why);
        }
        done.set_value();
    });
    const bool inTime = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const int64_t storedMeanwhile = store.stored(kDay);
    ::close(sibling); // lets an update that waits without end go on, so the test ends either way
    updates.join();
    ASSERT_TRUE(inTime) << "an update waited for the lock without end";
    EXPECT_EQ(counts, (std::vector<int64_t>{2, 3, 4}));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("another relay has held the budget's lock file"), std::string::npos) << said[0];
    EXPECT_EQ(storedMeanwhile, 1);

    // The sibling let go: the next update has the lock again and stores the count memory kept.
    std::string why;
    EXPECT_EQ(store.update(kDay, [](int64_t stored) { return stored + 1; }, &why), 5);
    EXPECT_TRUE(why.empty()) << why;
    EXPECT_EQ(store.stored(kDay), 5);
}

} // namespace

// The relay's disk cache: entries round-trip, keys cannot name other files, damage reads as absent, writers never mix.
#include "relay/disk_cache.h"

#include "service_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using relay::DiskCache;
using relay_test::TempFolder;

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiskCacheTest, EntriesRoundTripInAFolderMadeOnFirstWrite)
{
    TempFolder root;
    const fs::path folder = root.path() / "a" / "b";
    DiskCache cache(folder.string());
    EXPECT_FALSE(cache.read("forecast-74093").has_value());
    EXPECT_FALSE(fs::exists(root.path())); // reading creates nothing

    const std::string body = std::string("{\"x\":1}\n\r\0\xFF end", 15);
    ASSERT_TRUE(cache.write("forecast-74093", {1'797'500'000, body}));
    ASSERT_TRUE(cache.write("geo-2A004", {-5, ""}));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::optional<DiskCache::Entry> forecast = cache.read("forecast-74093");
    ASSERT_TRUE(forecast.has_value());
    EXPECT_EQ(forecast->fetchedAt, 1'797'500'000);
    EXPECT_EQ(forecast->body, body);
    const std::optional<DiskCache::Entry> geo = cache.read("geo-2A004");
    ASSERT_TRUE(geo.has_value());
    EXPECT_EQ(geo->fetchedAt, -5);
    EXPECT_EQ(geo->body, "");

    // Rewriting replaces, and leaves no temporary file behind.
    ASSERT_TRUE(cache.write("forecast-74093", {7, "second"}));
    EXPECT_EQ(cache.read("forecast-74093")->body, "second");
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"forecast-74093.cache", "geo-2A004.cache"}));
}

TEST(DiskCacheTest, KeysOutsideTheirFormAreRefused)
{
    TempFolder folder;
    DiskCache cache(folder.str());
    ASSERT_TRUE(cache.write("x-00000", {1, "made the folder"}));

    const std::string refused[] = {"",
                                   "forecast",
                                   "forecast-",
                                   "forecast-7409",
                                   "forecast-740933",
                                   "-74093",
                                   "Forecast-74093",
                                   "forecast-2a004",
                                   "forecast_74093",
                                   "forecast-74.93",
                                   "forecast--7409",
                                   "geo-x-74093",
                                   "../forecast-74093",
                                   "forecast-74093/..",
                                   "a/b-74093",
                                   "geo-../..",
                                   "abcdefghijklmnopq-74093", // seventeen letters
                                   "forecast-7409\xC3",
                                   std::string("forecast-74093\0", 15),
                                   std::string("geo\0-74093", 10)};
    for (const std::string& key : refused) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(DiskCache::isValidKey(key));
        std::string why;
        EXPECT_FALSE(cache.write(key, {1, "x"}, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(cache.read(key).has_value());
    }
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"x-00000.cache"});
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "forecast-74093.cache"));

    for (const std::string key : {"forecast-74093", "geo-2A004", "geo-2B033", "abcdefghijklmnop-ZZZZZ"})
        EXPECT_TRUE(DiskCache::isValidKey(key)) << key;
}

TEST(DiskCacheTest, DamagedFilesReadAsAbsent)
{
    TempFolder folder;
    DiskCache cache(folder.str());
    ASSERT_TRUE(cache.write("forecast-74093", {1'797'500'000, "{\"body\":true}"}));
    const fs::path file = folder.path() / "forecast-74093.cache";
    const std::string good = testsupport::readBytes(file);
    const std::size_t newline = good.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string header = good.substr(0, newline);
    const std::string body = good.substr(newline + 1);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"header only, no newline", header},
        {"body cut short", good.substr(0, good.size() - 1)},
        {"byte appended", good + "x"},
        {"other magic", "cirrane-other-cache" + good.substr(good.find(' '))},
        {"other version", [&] {
             std::string bytes = good;
             bytes[good.find(' ') + 1] = '2';
             return bytes;
         }()},
        {"length with sign", [&] {
             std::string bytes = good;
             bytes.insert(good.rfind(' ', newline) + 1, "+");
             return bytes;
         }()},
        {"fetch time not a number", "cirrane-relais-cache 1 17975O0000 13\n{\"body\":true}"},
        {"field missing", "cirrane-relais-cache 1 13\n{\"body\":true}"},
        {"extra field", "cirrane-relais-cache 1 1797500000 13 0\n{\"body\":true}"},
        {"double space", "cirrane-relais-cache 1  1797500000 13\n{\"body\":true}"},
        {"huge length", "cirrane-relais-cache 1 1797500000 99999999999999999999\n{\"body\":true}"},
        {"garbage", std::string(300, '\xAB')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeBytes(file, c.bytes);
        EXPECT_FALSE(cache.read("forecast-74093").has_value());
    }
    // The hand-made forms above are only damage if the intact one reads.
    testsupport::writeBytes(file, header + "\n" + body);
    EXPECT_TRUE(cache.read("forecast-74093").has_value());

    // A folder under the entry's name is not an entry either.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(cache.read("forecast-74093").has_value());
}

TEST(DiskCacheTest, ConcurrentWritersLeaveOneWholeEntry)
{
    TempFolder folder;
    DiskCache cache(folder.str());
    // Each writer's bodies have their own length and filling, so a mix of two would show.
    std::set<std::string> written;
    std::vector<std::vector<std::string>> bodies(6);
    for (std::size_t t = 0; t < bodies.size(); ++t) {
        for (std::size_t i = 0; i < 15; ++i) {
            bodies[t].push_back(std::string(1000 + 37 * t + i, static_cast<char>('a' + t)));
            written.insert(bodies[t].back());
        }
    }
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (std::size_t t = 0; t < bodies.size(); ++t) {
        writers.emplace_back([&, t] {
            for (const std::string& body : bodies[t])
                if (!cache.write("forecast-74093", {static_cast<int64_t>(t), body}))
                    ++failures;
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    EXPECT_EQ(failures.load(), 0);
    const std::optional<DiskCache::Entry> entry = cache.read("forecast-74093");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(written.count(entry->body), 1u);
    EXPECT_EQ(entry->body[0], static_cast<char>('a' + entry->fetchedAt));
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"forecast-74093.cache"});
}

TEST(DiskCacheTest, WriteFailsWhereNoFolderCanBeMade)
{
    TempFolder root;
    fs::create_directories(root.path());
    testsupport::writeBytes(root.path() / "plain", "x");
    DiskCache cache((root.path() / "plain" / "cache").string());
    std::string why;
    EXPECT_FALSE(cache.write("forecast-74093", {1, "x"}, &why));
    EXPECT_NE(why.find("plain"), std::string::npos) << why;
    EXPECT_FALSE(cache.read("forecast-74093").has_value());
}

} // namespace

namespace {

TEST(DiskCacheTest, PruningDropsOneKindPastItsTimeAndWhatNoLongerReads)
{
    TempFolder root;
    const DiskCache cache(root.str());
    ASSERT_TRUE(cache.write("forecast-74010", {1000, "old"}));
    ASSERT_TRUE(cache.write("forecast-20004", {2000, "kept"}));
    ASSERT_TRUE(cache.write("forecast-01001", {1999, "just too old"}));
    ASSERT_TRUE(cache.write("geo-74010", {10, "centres stay"}));
    testsupport::writeBytes(root.path() / "forecast-75056.cache", "damaged");
    testsupport::writeBytes(root.path() / "notes.txt", "not the cache's");

    EXPECT_EQ(cache.prune("forecast", 2000), 3u);
    EXPECT_EQ(filesIn(root.path()),
              (std::vector<std::string>{"forecast-20004.cache", "geo-74010.cache", "notes.txt"}));
    EXPECT_EQ(cache.read("forecast-20004")->body, "kept");
    EXPECT_EQ(DiskCache((root.path() / "absent").string()).prune("forecast", 2000), 0u);
}

TEST(DiskCacheTest, TemporariesLeftByAWriterThatNoLongerRunsGoAndARunningOnesStay)
{
    TempFolder root;
    const DiskCache cache(root.str());
    ASSERT_TRUE(cache.write("forecast-20004", {2000, "kept"}));
    const pid_t ended = relay_test::endedProcessId();
    ASSERT_GT(ended, 0);
    const std::string gone = std::to_string(ended);
    const std::string running = std::to_string(::getpid());
    const std::vector<std::string> leftovers = {"forecast-74010.cache.tmp." + gone + ".0",
                                                "budget-20804.cache.tmp." + gone + ".17"};
    const std::vector<std::string> kept = {
        "forecast-74010.cache.tmp." + running + ".3", // a writer under way
        "forecast-74010.cache.tmp." + gone,           // not a temporary's whole name
        "forecast-74010.cache.tmp." + gone + ".x",
        "forecast-74010.cache.tmp.-" + gone + ".0",
        "notes.tmp." + gone + ".0",                   // not an entry's
        "forecast-20004.cache",
    };
    for (const std::string& name : leftovers)
        testsupport::writeBytes(root.path() / name, "half an entry");
    for (const std::string& name : kept) {
        if (name != "forecast-20004.cache")
            testsupport::writeBytes(root.path() / name, "another's");
    }

    EXPECT_EQ(cache.removeLeftovers(), 2u);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(root.path()), expected);
    EXPECT_EQ(cache.read("forecast-20004")->body, "kept");
    EXPECT_EQ(DiskCache((root.path() / "absent").string()).removeLeftovers(), 0u);
}

TEST(DiskCacheTest, EachUpstreamPairAndPlanHasItsOwnFolderName)
{
    const std::string names[] = {
        DiskCache::upstreamFolderName("https://api.open-meteo.com/", "https://geo.api.gouv.fr/", false),
        DiskCache::upstreamFolderName("https://customer-api.open-meteo.com/", "https://geo.api.gouv.fr/", true),
        DiskCache::upstreamFolderName("https://customer-api.open-meteo.com/", "https://geo.api.gouv.fr/", false),
        DiskCache::upstreamFolderName("http://127.0.0.1:8613/", "https://geo.api.gouv.fr/", false),
        DiskCache::upstreamFolderName("https://api.open-meteo.com/", "http://127.0.0.1:8613/", false),
    };
    const std::set<std::string> distinct(std::begin(names), std::end(names));
    EXPECT_EQ(distinct.size(), std::size(names));
    for (const std::string& name : names) {
        EXPECT_EQ(name.size(), 9u + 16u) << name;
        EXPECT_EQ(name.rfind("upstream-", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), std::string::npos) << name;
    }
    // The same on every run and every machine: a restart finds its answers.
    EXPECT_EQ(names[0], DiskCache::upstreamFolderName("https://api.open-meteo.com/", "https://geo.api.gouv.fr/", false));
}

} // namespace

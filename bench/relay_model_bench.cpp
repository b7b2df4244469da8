// For bench/relay_model.sh: a full-size AROME run written with ecCodes, then read by the relay's service in this process, then every place's page served from it.
// make FOLDER RUNTIME   writes the run's files under FOLDER/pnt/ as the host lays them out;
// ingest BASE CACHE     gives every place a made-up town hall in mainland France (as if the
//                       coordinates service had answered), reads the run at BASE with the
//                       service's own code and prints: wall seconds, CPU seconds, peak resident
//                       KiB, bytes received, places sampled; then serves every place's page and
//                       prints the pages by source and the calls made to the other upstreams.
#include "relay/core/arome_run.h"
#include "relay/core/page_writer.h"
#include "relay/core/place_table.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"
#include "relay/http_client.h"
#include "relay/relay_service.h"
#include "relay/task_pool.h"
#include "tests/support/arome_files.h"

#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int make(const std::string& folder, int64_t run)
{
    uint64_t total = 0;
    for (relay::AromePackage package : {relay::AromePackage::SP1, relay::AromePackage::SP2})
        for (const relay::AromeHourGroup& group : relay::aromeHourGroups()) {
            const std::filesystem::path path = std::filesystem::path(folder) / "pnt" /
                                               relay::aromeFilePath(run, package, group);
            std::filesystem::create_directories(path.parent_path());
            // As many fields as the real packages hold: 16 an hour in SP1, 13 in SP2.
            const int others = package == relay::AromePackage::SP1 ? 9 : 12;
            const std::string bytes = testsupport::aromeFile(run, package, group, testsupport::fullAromeGrid(),
                                                             testsupport::noisyValue, testsupport::Packing::Ccsds, others);
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            total += bytes.size();
        }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}

// A town hall in mainland France made from the code, as the coordinates service would answer it.
std::string hallAnswer(const relay::Place& place)
{
    const int64_t code = place.code;
    const double latitude = 42.6 + static_cast<double>((code * 7919) % 7900) / 1000.0;
    const double longitude = -4.4 + static_cast<double>((code * 104729) % 11800) / 1000.0;
    char text[200];
    std::snprintf(text, sizeof text,
                  "{\"nom\":\"x\",\"code\":\"%s\",\"mairie\":{\"type\":\"Point\",\"coordinates\":[%.4f,%.4f]}}",
                  place.official.c_str(), longitude, latitude);
    return text;
}

struct Clock : relay::TimeSource {
    int64_t wallSeconds() const override { return static_cast<int64_t>(std::time(nullptr)); }
    std::chrono::milliseconds monotonic() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void after(std::chrono::milliseconds, std::function<void()>) override {}
};

int ingest(const std::string& base, const std::string& cacheFolder)
{
    std::string why;
    const std::optional<relay::PlaceTable> places = relay::PlaceTable::parse(relay::placeTableBytes(), why);
    if (!places)
        return 1;
    const std::string geoBase = "http://127.0.0.1:9/";
    const std::string forecastBase = "http://127.0.0.1:9/";
    const relay::DiskCache hallCache(cacheFolder + "/" + relay::DiskCache::upstreamFolderName(forecastBase, geoBase, false));
    for (const relay::Place& place : places->places())
        hallCache.write("hall-" + place.official, relay::DiskCache::Entry{std::time(nullptr), hallAnswer(place)});

    std::atomic<int> otherCalls{0};
    relay::ServiceConfig config;
    config.geoBase = geoBase;
    config.forecastBase = forecastBase;
    config.model.enabled = true;
    config.model.base = base;
    relay::ClientLimits limits;
    limits.maxBytes = static_cast<std::size_t>(config.model.limits.maxMessageBytes);
    limits.totalSeconds = 120;
    config.model.get = relay::makeCurlClient(limits);
    relay::DiskCache cache(cacheFolder);
    Clock clock;
    relay::TaskPool pool(8);
    relay::RelayService service(
        config, *places,
        [&](const relay::HttpRequest&) {
            ++otherCalls;
            relay::HttpResult refused;
            refused.status = 404;
            return refused;
        },
        cache, clock, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
        [&pool](std::function<void()> task) { pool.run(std::move(task)); });

    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    service.refreshModel();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = cpuSeconds() - cpuBefore;
    const relay::ServiceStats stats = service.stats();
    std::printf("%.1f %.1f %ld %llu %llu\n", wall, cpu, peakKiB(), static_cast<unsigned long long>(stats.model.bytes),
                static_cast<unsigned long long>(stats.model.placesSampled));

    int ok = 0;
    for (const relay::Place& place : places->places())
        if (service.page("FR" + relay::fiveDigits(place.code)).status == 200)
            ++ok;
    const relay::ServiceStats after = service.stats();
    std::printf("%d %llu %llu %d\n", ok, static_cast<unsigned long long>(after.pagesFromModel),
                static_cast<unsigned long long>(after.pagesFromOpenMeteo), otherCalls.load());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "make")
        return make(argv[2], std::atoll(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "ingest") {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const int status = ingest(argv[2], argv[3]);
        curl_global_cleanup();
        return status;
    }
    std::fprintf(stderr, "usage: %s make FOLDER RUNTIME | ingest BASE CACHE\n", argv[0]);
    return 2;
}

// For bench/relay.sh: the relay's service in this process, fed distinct places from the fake upstream over loopback, then its resident memory.
// The service runs as in the relay (its curl client, its disk cache, its limits), with a budget
// large enough for the run and one change: its monotonic clock runs a thousand times faster, so
// the cap of 60 upstream calls a minute lets 30,000 places through in seconds rather than hours.
// Several threads ask the places at once, as viewers would; a place refused for a while (upstream
// limits) is asked again until the deadline.
#include "relay/core/place_table.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"
#include "relay/http_client.h"
#include "relay/relay_service.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// VmRSS or VmHWM of this process, in KiB.
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s UPSTREAM_URL CACHE_DIR CODES_FILE MAX_PLACES DEADLINE_SECONDS\n", argv[0]);
        return 2;
    }
    const std::string upstream = argv[1];
    std::vector<std::string> codes;
    {
        std::ifstream in(argv[3]);
        for (std::string code; std::getline(in, code);)
            if (!code.empty())
                codes.push_back("FR" + code);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(argv[5]));

    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string why;
    const std::optional<relay::PlaceTable> places = relay::PlaceTable::parse(relay::placeTableBytes(), why);
    if (!places) {
        std::fprintf(stderr, "relay_memory_bench: %s\n", why.c_str());
        return 1;
    }
    relay::DiskCache cache(argv[2]);
    relay::ServiceConfig config;
    config.forecastBase = upstream;
    config.geoBase = upstream;
    config.dailyBudget = 1000000000;
    config.maxPlaces = static_cast<std::size_t>(std::atol(argv[4]));
    config.maxWaiting = 64;
    relay::ClientLimits limits;
    limits.userAgent = "cirrane-relais/bench";
    const long before = statusKiB("VmRSS");
    std::atomic<std::size_t> answered{0};
    std::atomic<std::size_t> next{0};
    {
        // Rests and per-minute windows pass a thousand times faster: the bench measures memory, not manners.
        struct FastTime : relay::SystemTime {
            std::chrono::milliseconds monotonic() const override { return SystemTime::monotonic() * 1000; }
        } time;
        relay::RelayService service(config, *places, relay::makeCurlClient(limits), cache, time, nullptr);
        std::vector<std::thread> askers;
        for (int t = 0; t < 8; ++t) {
            askers.emplace_back([&] {
                for (std::size_t i; (i = next++) < codes.size();) {
                    while (std::chrono::steady_clock::now() < deadline) {
                        if (service.page(codes[i]).status == 200) {
                            ++answered;
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
            });
        }
        for (std::thread& asker : askers)
            asker.join();
        const relay::ServiceStats stats = service.stats();
        std::printf("%zu %zu %llu %ld %ld %ld\n", codes.size(), answered.load(),
                    static_cast<unsigned long long>(stats.placesCached), before, statusKiB("VmRSS"),
                    statusKiB("VmHWM"));
    }
    curl_global_cleanup();
    return 0;
}

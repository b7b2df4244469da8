// What the relay answers: town pages from the forecast upstream (cached, shared, backed off) and its pictures.
#pragma once

#include "relay/http_client.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

class PlaceTable;
class DiskCache;

struct ServiceConfig {
    std::string forecastBase; // ends with '/'
    std::string geoBase;      // ends with '/'
    int64_t freshSeconds = 30 * 60;
    int64_t staleSeconds = 24 * 60 * 60;
    int64_t backoffSeconds = 60;
    std::string apiKey;           // empty: the free plan; never logged nor shown
    int64_t dailyBudget = 8000;   // forecast calls per UTC day
    std::size_t maxPlaces = 20000; // pages (one a place) and forecasts (one a point) kept in memory
    int maxWaiting = 8;           // requests waiting on an upstream at once; past that 503
};

// What /metrics tells of the service; the server adds its own request counts.
struct UpstreamStats {
    std::string host;                          // "forecast" or "geo"
    std::map<std::string, uint64_t> calls;     // outcome ("ok", "timeout", "refused", "5xx", "429", "4xx", "unusable") -> count
    int64_t restingUntil = 0;                  // seconds since the epoch; 0: not resting
};
struct ServiceStats {
    std::vector<UpstreamStats> upstreams;
    int64_t budgetLeftToday = 0;
    uint64_t placesCached = 0;
    uint64_t pagesServedStale = 0;
};

using Clock = std::function<int64_t()>;                   // seconds since the epoch
using LogLine = std::function<void(const std::string&)>; // one line, no newline

struct Answer {
    int status = 200;
    std::string contentType;
    std::string body;
    int64_t maxAge = -1; // Cache-Control max-age in seconds; -1: no header
    int64_t retryAfter = -1; // Retry-After in seconds; -1: no header
};

class RelayService {
public:
    RelayService(ServiceConfig config, const PlaceTable& places, HttpGet get, DiskCache& cache, Clock clock,
                 LogLine log);
    ~RelayService();
    RelayService(const RelayService&) = delete;
    RelayService& operator=(const RelayService&) = delete;

    // The page for the LIEUID query value as the viewer sends it ("FR74093"). Safe to call from
    // many threads at once.
    Answer page(std::string_view lieuId);
    // A weather picture by file name ("p-pluie.gif").
    Answer picture(std::string_view fileName) const;
    // What /metrics shows: upstream calls by host and outcome, rests, budget, memory, stale pages.
    ServiceStats stats() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace relay

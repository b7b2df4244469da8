// What the relay answers: town pages from the forecast upstream (cached, shared, backed off) and its pictures.
#pragma once

#include "relay/http_client.h"
#include "relay/model_config.h"
#include "relay/task_pool.h"
#include "relay/time_source.h"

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
    int maxWaiting = 500;         // requests waiting on an upstream at once; past that 503
    int64_t staleWaitMilliseconds = 5000; // how long a request holding a stale page waits for a fresh one
    int64_t coldWaitMilliseconds = 12000; // how long a request with nothing usable waits in all
    int64_t maintenanceSeconds = 60 * 60; // between two prunings of memory and disk
    ModelConfig model; // Météo-France's runs for the places in their grid, when enabled
};

// What /metrics tells of the service; the server adds its own request counts.
struct UpstreamStats {
    std::string host;                          // "forecast" or "geo"
    // Calls by outcome: "ok", "timeout", "refused", "network" (any other failure on the way), "5xx",
    // "429", "redirect" (a 3xx, never followed), "denied" (401, 403, or a key the service calls
    // invalid), "4xx", "unusable" (an answer that cannot be used, or larger than the relay takes).
    std::map<std::string, uint64_t> calls;
    int64_t restingUntil = 0;                  // seconds since the epoch; 0: not resting
};
struct ServiceStats {
    std::vector<UpstreamStats> upstreams;
    int64_t budgetUsedToday = 0; // forecast calls today (UTC) by every relay on the cache folder
    int64_t budgetLeftToday = 0;
    uint64_t placesCached = 0;
    uint64_t pagesServedStale = 0;
    uint64_t pagesFromModel = 0;     // pages made from Météo-France's runs
    uint64_t pagesFromOpenMeteo = 0; // pages made from the forecast service's answers
    bool modelEnabled = false;
    ModelStats model;
};

using LogLine = std::function<void(const std::string&)>; // one line, no newline

struct Answer {
    int status = 200;
    std::string contentType;
    std::string body;
    int64_t maxAge = -1; // Cache-Control max-age in seconds; -1: no header
    int64_t retryAfter = -1; // Retry-After in seconds; -1: no header
};

// Receives a request's answer; called exactly once.
using Done = std::function<void(Answer)>;

class RelayService {
public:
    // `cache` is the root folder; answers go to a sub-folder of it named after the upstream
    // addresses. `time` tells the time and ends the waits whose time is spent; it must outlive the
    // service, which drops the timers it set when it goes. `spawn` runs upstream calls in the
    // background (default: threads of the service's own, which then keep maintenance on time
    // too); it may not run a task after the service is gone. Memory and disk are pruned now and
    // every `maintenanceSeconds`.
    RelayService(ServiceConfig config, const PlaceTable& places, HttpGet get, DiskCache& cache, TimeSource& time,
                 LogLine log, Spawn spawn = Spawn());
    ~RelayService();
    RelayService(const RelayService&) = delete;
    RelayService& operator=(const RelayService&) = delete;

    // The page for the LIEUID query value as the viewer sends it ("FR74093"), handed to `done`:
    // at once when no upstream needs asking, else when the fetch it waits on ends or its wait is
    // spent, from the thread that saw it (the request holds no thread meanwhile). Safe to call
    // from many threads at once.
    void page(std::string_view lieuId, Done done);
    // The same, waiting in the caller's thread.
    Answer page(std::string_view lieuId);
    // Answers every waiting request now (its page in hand, else 503), and every later one that
    // would wait likewise: for stopping.
    void endWaits();
    // A weather picture by file name ("p-pluie.gif").
    Answer picture(std::string_view fileName) const;
    // What /metrics shows: upstream calls by host and outcome, rests, budget, memory, stale pages.
    ServiceStats stats() const;
    // Drops pages and forecasts past their day from memory and forecast files from disk, when
    // `maintenanceSeconds` have passed on the monotonic clock since last time. Page requests
    // call it in the background; tests call it after turning their clocks.
    void maintain();
    // Looks for a newer whole model run and reads it, in the caller's thread (the service's own
    // threads do it every `model.checkSeconds`); nothing when the model source is off.
    void refreshModel();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace relay

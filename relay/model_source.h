// Météo-France's AROME runs as a source of pages: the newest whole run read once for every known place, kept on disk, and the pages made from it.
#pragma once

#include "relay/core/lru_map.h"
#include "relay/core/place_table.h"
#include "relay/disk_cache.h"
#include "relay/http_client.h"
#include "relay/model_config.h"
#include "relay/model_run_reader.h"
#include "relay/place_points.h"
#include "relay/time_source.h"
#include "relay/upstream_host.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace relay {

class ModelSource {
public:
    // `cache` is the source's own folder; `points` tells the places' known points; `log` one line.
    ModelSource(ModelConfig config, const PlaceTable& places, PlacePoints& points, DiskCache cache, TimeSource& time,
                UpstreamHost& host, std::size_t maxPlaces, std::function<void(const std::string&)> log);
    ~ModelSource();

    // The page of `place`, whose forecast is taken at `point`, at `now` from the run in hand;
    // nullopt when the run does not serve it: no run in hand younger than the limit, the point
    // unknown when the run was read, outside the grid or with missing values, or the local day's
    // start not covered by the runs read (the hours before the first run's start).
    std::optional<std::string> page(const Place& place, const Place& point, int64_t now);

    // Looks for a newer whole run and reads it, in the caller's thread; the run in use serves
    // until the new one is read whole. A reading cut short resumes at the next call. Returns at
    // once when another call is under way.
    void refresh();
    // A refresh under way ends at its next message.
    void stop() { stopping_ = true; }
    ModelStats stats() const;
    // Drops the stored series of runs past their use.
    void prune(int64_t now);

private:
    struct Series;
    std::vector<SamplePoint> knownPoints() const;
    bool readRun(int64_t runTime);
    void keep(const RunReading& reading);
    std::optional<HttpResult> call(const HttpRequest& request, std::string& why);
    std::shared_ptr<const Series> seriesOf(int32_t point);

    const ModelConfig config_;
    const PlaceTable& places_;
    PlacePoints& points_;
    const DiskCache cache_;
    TimeSource& time_;
    UpstreamHost& host_;
    std::function<void(const std::string&)> say_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> refreshing_{false};
    std::unique_ptr<RunReading> reading_; // a run being read, kept to resume; only refresh() touches it
    mutable std::mutex mutex_;
    int64_t runInUse_ = 0;
    uint64_t bytes_ = 0;
    uint64_t placesSampled_ = 0;
    LruMap<int32_t, std::shared_ptr<const Series>> series_; // by point
};

} // namespace relay

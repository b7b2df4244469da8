// Where each place's forecast is asked: its town hall's point, from memory, the disk or the coordinates service.
#pragma once

#include "relay/core/place_table.h"
#include "relay/disk_cache.h"
#include "relay/http_client.h"
#include "relay/time_source.h"
#include "relay/upstream_call.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace relay {

struct Point {
    double latitude = 0;
    double longitude = 0;
};

// What a coordinates call asks of the rest of the relay.
struct GeoCalls {
    // Takes a place in the host's calls, waiting at most until `deadline` (monotonic); empty, or why not.
    std::function<std::string(std::chrono::milliseconds deadline)> enter;
    // Ends a call entered above; what it did to the host ("; ... rests until ..."), if anything.
    std::function<std::string(const HttpResult&, const CallKind&)> leave;
    // One log line for a failed call of `place`'s page, for the coordinates of `centre`.
    std::function<void(const Place& place, const Place& centre, const std::string& what, const CallKind&,
                       const std::string& consequence)>
        failed;
};

// Paris, Lyon and Marseille's municipal arrondissements: places of their own for the coordinates
// service, unlike communes déléguées and associées, which it knows by their chef-lieu.
bool isMunicipalArrondissement(const Place& place);

// "FR74093 (Annecy)", for log lines.
std::string placeLabel(const Place& place);

class PlacePoints {
public:
    struct Found {
        bool found = false;
        bool unknown = false; // the coordinates service answered 404
        Point point;
        std::string why;
    };

    // `cache` is the folder of this pair of upstreams; `log` takes one line.
    PlacePoints(const PlaceTable& places, DiskCache& cache, TimeSource& time, std::string geoBase, HttpGet get,
                GeoCalls calls, std::function<void(const std::string&)> log);

    // The point of `centre`, asked for `place`'s page (named in log lines). Town halls do not
    // move: once known, from memory or disk, they are never asked again. A place the service no
    // longer knows by its code (communes merge every year) is asked as a former commune, and takes
    // the town hall of the one it merged into.
    Found find(const Place& place, const Place& centre, std::chrono::milliseconds deadline);

    // Whose coordinates a place's forecast is asked for: its own, but a commune déléguée or
    // associée its chef-lieu's, and an arrondissement the coordinates service does not know its city's.
    const Place& pointOf(const Place& place, int64_t mono) const;
    // The point of `centre` when memory or the disk holds it, without asking anyone.
    std::optional<Point> known(const Place& centre) const;
    const Place& parentOf(const Place& place) const;
    // Whether the coordinates service said it does not know `code`, less than a day ago.
    bool unknown(int32_t code, int64_t mono) const;
    // Forgets the places no longer unknown.
    void prune(int64_t mono);

private:
    std::optional<Point> storedPoint(const Place& centre) const;
    Found formerCommune(const Place& place, const Place& centre, std::chrono::milliseconds deadline);
    Found centreFailure(const Place& place, const Place& centre, const std::string& what, const HttpResult& result,
                        const CallKind& kind, const std::string& why, const std::string& consequence);
    void markUnknown(const Place& centre, int64_t now);
    Found remember(const Place& centre, Point point);

    const PlaceTable& places_;
    DiskCache& cache_;
    TimeSource& time_;
    const std::string geoBase_;
    HttpGet get_;
    GeoCalls calls_;
    std::function<void(const std::string&)> say_;

    mutable std::mutex mutex_; // never held across a call, the disk or a callback
    std::unordered_map<int32_t, Point> centres_;        // by place; they do not move, and the table bounds them
    std::unordered_map<int32_t, int64_t> unknownUntil_; // monotonic; places whose coordinates answered 404
};

} // namespace relay

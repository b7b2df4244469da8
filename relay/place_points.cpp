// Town halls' points: asked once of the coordinates service, then kept in memory and on disk.
#include "relay/place_points.h"

#include "common/core/text_codec.h"
#include "relay/core/log_text.h"
#include "relay/core/open_meteo.h"
#include "relay/core/page_writer.h"

#include <optional>

namespace relay {

namespace {

// How long a place whose coordinates the service does not know is left alone.
constexpr int64_t kUnknownCoordinatesSeconds = 24 * 60 * 60;
const char kWords[] = "the coordinates service";

// Where coordinates are kept: the town hall of a current commune, that of the commune a former
// one merged into, or the day a code was known to nobody.
std::string hallKey(const Place& centre) { return "hall-" + centre.official; }
std::string mergedKey(const Place& centre) { return "merged-" + centre.official; }
std::string unknownKey(const Place& centre) { return "nogeo-" + centre.official; }

PlacePoints::Found unknownPlace(const Place& centre)
{
    PlacePoints::Found found;
    found.unknown = true;
    found.why = std::string(kWords) + " does not know " + centre.official;
    return found;
}

} // namespace

bool isMunicipalArrondissement(const Place& place)
{
    const int32_t c = place.code;
    return place.parent != 0 &&
           ((c >= 75101 && c <= 75120) || (c >= 69381 && c <= 69389) || (c >= 13201 && c <= 13216));
}

std::string placeLabel(const Place& place)
{
    return "FR" + fiveDigits(place.code) + " (" + utf8FromCp1252(place.name) + ")";
}

PlacePoints::PlacePoints(const PlaceTable& places, DiskCache& cache, TimeSource& time, std::string geoBase,
                         HttpGet get, GeoCalls calls, std::function<void(const std::string&)> log)
    : places_(places), cache_(cache), time_(time), geoBase_(std::move(geoBase)), get_(std::move(get)),
      calls_(std::move(calls)), say_(std::move(log))
{
}

const Place& PlacePoints::parentOf(const Place& place) const
{
    if (place.parent != 0) {
        // The table guarantees the parent exists; a hand-made table that breaks this falls back on the place.
        if (const Place* parent = places_.find(place.parent))
            return *parent;
    }
    return place;
}

const Place& PlacePoints::pointOf(const Place& place, int64_t mono) const
{
    if (isMunicipalArrondissement(place) && !unknown(place.code, mono))
        return place;
    return parentOf(place);
}

bool PlacePoints::unknown(int32_t code, int64_t mono) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = unknownUntil_.find(code);
    return found != unknownUntil_.end() && mono < found->second;
}

void PlacePoints::prune(int64_t mono)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = unknownUntil_.begin(); it != unknownUntil_.end();)
        it = mono >= it->second ? unknownUntil_.erase(it) : std::next(it);
}

std::optional<Point> PlacePoints::storedPoint(const Place& centre) const
{
    std::string why;
    int communes = 0;
    if (const std::optional<DiskCache::Entry> stored = cache_.read(hallKey(centre))) {
        if (const std::optional<Centre> parsed = parseCommuneAnswer(stored->body, why))
            return Point{parsed->latitude, parsed->longitude};
    }
    if (const std::optional<DiskCache::Entry> stored = cache_.read(mergedKey(centre))) {
        if (const std::optional<Centre> parsed = parseFormerCommuneAnswer(stored->body, why, communes))
            return Point{parsed->latitude, parsed->longitude};
    }
    return std::nullopt;
}

std::optional<Point> PlacePoints::known(const Place& centre) const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = centres_.find(centre.code);
        if (found != centres_.end())
            return found->second;
    }
    return storedPoint(centre);
}

PlacePoints::Found PlacePoints::find(const Place& place, const Place& centre, std::chrono::milliseconds deadline)
{
    Found found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto known = centres_.find(centre.code);
        if (known != centres_.end()) {
            found.found = true;
            found.point = known->second;
            return found;
        }
        const auto unknown = unknownUntil_.find(centre.code);
        if (unknown != unknownUntil_.end() && time_.monotonicSeconds() < unknown->second)
            return unknownPlace(centre);
    }
    const int64_t now = time_.wallSeconds();
    std::string why;
    if (const std::optional<Point> stored = storedPoint(centre))
        return remember(centre, *stored);
    if (const std::optional<DiskCache::Entry> stored = cache_.read(unknownKey(centre))) {
        if (now - stored->fetchedAt < kUnknownCoordinatesSeconds && stored->fetchedAt <= now) {
            std::lock_guard<std::mutex> lock(mutex_);
            unknownUntil_[centre.code] =
                time_.monotonicSeconds() + (stored->fetchedAt + kUnknownCoordinatesSeconds - now);
            return unknownPlace(centre);
        }
    }

    const std::string what = "coordinates of " + centre.official;
    if (std::string refused = calls_.enter(deadline); !refused.empty()) {
        found.why = refused;
        return found;
    }
    const HttpResult result = guardedGet(get_, HttpRequest(communeUrl(geoBase_, centre.official)));
    const std::optional<Centre> parsed = result.status == 200 ? parseCommuneAnswer(result.body, why) : std::nullopt;
    const CallKind kind = kindOf(result, parsed.has_value());
    const std::string consequence = calls_.leave(result, kind);
    if (result.status == 404 && !isMunicipalArrondissement(centre))
        return formerCommune(place, centre, deadline);
    if (result.status == 404) {
        markUnknown(centre, now);
        say_(placeLabel(place) + ": " + what + ": HTTP 404; not asked again for a day; taking those of " +
            parentOf(centre).official);
        return unknownPlace(centre);
    }
    if (!parsed)
        return centreFailure(place, centre, what, result, kind, why, consequence);
    std::string writeWhy;
    if (!cache_.write(hallKey(centre), DiskCache::Entry{now, result.body}, &writeWhy))
        say_(what + ": kept in memory only: " + writeWhy);
    return remember(centre, Point{parsed->latitude, parsed->longitude});
}

// A code the service no longer knows: the commune it merged into, found by its former code.
// Exactly one such commune, or the place is unknown for a day like a 404.
PlacePoints::Found PlacePoints::formerCommune(const Place& place, const Place& centre,
                                              std::chrono::milliseconds deadline)
{
    Found found;
    const std::string what = "coordinates of " + centre.official + " as a former commune";
    if (std::string refused = calls_.enter(deadline); !refused.empty()) {
        found.why = refused;
        return found;
    }
    const int64_t now = time_.wallSeconds();
    const HttpResult result = guardedGet(get_, HttpRequest(formerCommuneUrl(geoBase_, centre.official)));
    std::string why;
    int communes = -1;
    const std::optional<Centre> parsed =
        result.status == 200 ? parseFormerCommuneAnswer(result.body, why, communes) : std::nullopt;
    // A list of no commune or of several is an answer, not a failure of the host.
    const CallKind kind = kindOf(result, communes >= 0);
    const std::string consequence = calls_.leave(result, kind);
    if (communes >= 0 && !parsed) {
        markUnknown(centre, now);
        say_(placeLabel(place) + ": coordinates of " + centre.official + ": HTTP 404, and " + why +
            " as a former commune; not asked again for a day");
        return unknownPlace(centre);
    }
    if (!parsed)
        return centreFailure(place, centre, what, result, kind, why, consequence);
    say_(placeLabel(place) + ": " + centre.official + " is now part of " + logSafe(parsed->name) +
        "; taking its " + (parsed->townHall ? "town hall" : "centre"));
    std::string writeWhy;
    if (!cache_.write(mergedKey(centre), DiskCache::Entry{now, result.body}, &writeWhy))
        say_(what + ": kept in memory only: " + writeWhy);
    return remember(centre, Point{parsed->latitude, parsed->longitude});
}

PlacePoints::Found PlacePoints::centreFailure(const Place& place, const Place& centre, const std::string& what,
                                             const HttpResult& result, const CallKind& kind, const std::string& why,
                                             const std::string& consequence)
{
    const bool answered = result.status == 200;
    calls_.failed(place, centre,
           what + ": " + (answered ? "no usable point (" + logSafe(why) + ")" : describeFailure(result)), kind,
           consequence);
    Found found;
    found.why = std::string(kWords) + " failed (" + (answered ? "unusable answer" : describeStatus(result)) +
                ")" + consequence;
    return found;
}

// Known to nobody for a day, and said once.
void PlacePoints::markUnknown(const Place& centre, int64_t now)
{
    std::string writeWhy;
    cache_.write(unknownKey(centre), DiskCache::Entry{now, "404"}, &writeWhy);
    std::lock_guard<std::mutex> lock(mutex_);
    unknownUntil_[centre.code] = time_.monotonicSeconds() + kUnknownCoordinatesSeconds;
}

PlacePoints::Found PlacePoints::remember(const Place& centre, Point point)
{
    std::lock_guard<std::mutex> lock(mutex_);
    centres_[centre.code] = point;
    Found found;
    found.found = true;
    found.point = point;
    return found;
}

} // namespace relay

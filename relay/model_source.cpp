// The model's runs turned into pages: which run to read and when, each point's hours kept on disk across runs, a page made from them on request.
#include "relay/model_source.h"

#include "relay/core/arome_run.h"
#include "relay/core/forecast_series.h"
#include "relay/core/log_text.h"
#include "relay/core/model_hours.h"
#include "relay/core/page_writer.h"
#include "relay/core/place_zones.h"
#include "relay/upstream_call.h"

#include <date/tz.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <unordered_set>

namespace relay {

namespace {

// Open-Meteo's downloader looks for a run two hours after its time; no run is complete before.
constexpr int64_t kFirstLookSeconds = 2 * 60 * 60;
// Hours of earlier runs kept before a run's start: the local day's first hours, whatever the hour.
constexpr int64_t kEarlierHoursSeconds = 36 * 60 * 60;
// How long one call to the host may wait for its turn.
constexpr auto kCallWait = std::chrono::seconds(30);
const char kRunKey[] = "run-AROME";
// Météo-France's host keeps about eight runs.
constexpr int64_t kHostKeepsSeconds = 24 * 60 * 60;

// The start of the local day of `now` in mainland France, where the grid lies.
int64_t localDayStart(int64_t now)
{
    try {
        const date::time_zone* paris = date::locate_zone("Europe/Paris");
        const auto local = paris->to_local(date::sys_seconds(std::chrono::seconds(now)));
        return paris->to_sys(date::floor<date::days>(local), date::choose::earliest).time_since_epoch().count();
    } catch (const std::exception&) {
        return now - 24 * 60 * 60;
    }
}

std::string seriesKey(int32_t point)
{
    return "model-" + fiveDigits(point);
}

std::string number(const std::optional<double>& value)
{
    if (!value)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *value);
    return text;
}

std::optional<double> readNumber(const std::string& word)
{
    if (word == "-")
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

struct ModelSource::Series {
    int64_t runTime = 0;
    double latitude = 0;
    double longitude = 0;
    std::vector<ForecastHour> hours; // earlier runs' hours, then the run's own

    std::string text() const
    {
        std::string out = "arome " + std::to_string(runTime) + " " + number(latitude) + " " + number(longitude) + "\n";
        for (const ForecastHour& h : hours)
            out += std::to_string(h.at) + " " + number(h.temperature) + " " + number(h.windSpeed) + " " +
                   number(h.windDirection) + " " + (h.code ? std::to_string(*h.code) : std::string("-")) + "\n";
        return out;
    }

    static std::optional<Series> parse(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        Series series;
        std::string word;
        if (!std::getline(in, line))
            return std::nullopt;
        std::istringstream head(line);
        std::string lat, lon;
        if (!(head >> word >> series.runTime >> lat >> lon) || word != "arome" || !readNumber(lat) || !readNumber(lon))
            return std::nullopt;
        series.latitude = *readNumber(lat);
        series.longitude = *readNumber(lon);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            ForecastHour hour;
            std::string t, s, d, c;
            if (!(fields >> hour.at >> t >> s >> d >> c))
                return std::nullopt;
            hour.temperature = readNumber(t);
            hour.windSpeed = readNumber(s);
            hour.windDirection = readNumber(d);
            if (const std::optional<double> code = readNumber(c))
                hour.code = static_cast<int>(*code);
            if (!series.hours.empty() && hour.at <= series.hours.back().at)
                return std::nullopt;
            series.hours.push_back(hour);
        }
        return series;
    }
};

ModelSource::ModelSource(ModelConfig config, const PlaceTable& places, PlacePoints& points, DiskCache cache,
                         TimeSource& time, UpstreamHost& host, std::size_t maxPlaces,
                         std::function<void(const std::string&)> log)
    : config_(std::move(config)), places_(places), points_(points), cache_(std::move(cache)), time_(time),
      host_(host), say_(std::move(log)), series_(maxPlaces)
{
    // A restart serves at once from the series on disk; the run they came from is named here.
    if (const std::optional<DiskCache::Entry> run = cache_.read(kRunKey))
        runInUse_ = run->fetchedAt;
}

ModelSource::~ModelSource() = default;

std::optional<HttpResult> ModelSource::call(const HttpRequest& request, std::string& why)
{
    why = host_.enter(time_.monotonic() + std::chrono::duration_cast<std::chrono::milliseconds>(kCallWait));
    if (!why.empty())
        return std::nullopt;
    HttpResult result = guardedGet(config_.get, request);
    // A part of a file is the answer asked for; a missing file concerns that file only.
    const bool part = result.status == 206;
    const CallKind kind = part ? CallKind{CallEnd::Success, "ok"} : kindOf(result, result.status == 200);
    host_.leave(result, kind);
    return result;
}

std::vector<SamplePoint> ModelSource::knownPoints() const
{
    const int64_t mono = time_.monotonicSeconds();
    std::unordered_set<int32_t> seen;
    std::vector<SamplePoint> known;
    for (const Place& place : places_.places()) {
        const Place& point = points_.pointOf(place, mono);
        // The grid covers mainland France and Corsica only.
        if (placeZone(point.department) != "Europe/Paris" || !seen.insert(point.code).second)
            continue;
        if (const std::optional<Point> at = points_.known(point))
            known.push_back(SamplePoint{point.code, at->latitude, at->longitude});
    }
    return known;
}

void ModelSource::refresh()
{
    if (refreshing_.exchange(true))
        return;
    const int64_t now = time_.wallSeconds();
    int64_t inUse = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inUse = runInUse_;
    }
    // On a first start, the run before the local day began first: without it no page could come
    // from the runs before the next midnight. The host keeps about a day of runs.
    if (inUse == 0 && !stopping_) {
        const int64_t dayStart = localDayStart(now);
        const int64_t early = aromeRunAtOrBefore(dayStart);
        if (now - early < kHostKeepsSeconds && (!reading_ || reading_->runTime() == early)) {
            if (!reading_ && probeRun(config_.base, early, [this](const HttpRequest& r, std::string& why) {
                    return call(r, why);
                }, config_.limits).empty())
                reading_ = std::make_unique<RunReading>(early, knownPoints());
            if (reading_ && readRun(early))
                inUse = early;
        }
    }
    // Newest first, down to the run in use or the oldest a page may come from.
    const int64_t oldest = std::max(inUse + 1, now - config_.freshSeconds + 1);
    for (int64_t run = aromeRunAtOrBefore(now - kFirstLookSeconds); run >= oldest && !stopping_;
         run -= kAromeRunInterval) {
        if (reading_ && reading_->runTime() == run) {
            readRun(run);
            break;
        }
        const std::string missing = probeRun(config_.base, run, [this](const HttpRequest& r, std::string& why) {
            return call(r, why);
        }, config_.limits);
        if (!missing.empty())
            continue; // not all published yet, or already gone: an older one may still be newer than ours
        reading_ = std::make_unique<RunReading>(run, knownPoints());
        readRun(run);
        break;
    }
    refreshing_ = false;
}

bool ModelSource::readRun(int64_t runTime)
{
    std::string why;
    const uint64_t before = reading_->bytes();
    const bool read = reading_->readRest(
        config_.base, [this](const HttpRequest& r, std::string& w) { return call(r, w); }, config_.limits, stopping_,
        why);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += reading_->bytes() - before;
    }
    if (!read) {
        if (say_)
            say_("model run " + aromeRunName(runTime) + " not taken yet: " + logSafe(why) +
                 "; the run in use serves meanwhile");
        return false;
    }
    keep(*reading_);
    if (say_)
        say_("model run " + aromeRunName(runTime) + " in use: " + std::to_string(reading_->bytes()) +
             " bytes received");
    reading_.reset();
    return true;
}

// Every point's hours from the run, after the earlier runs' hours before its start; a point the
// run cannot serve whole loses its series, so the other source serves it.
void ModelSource::keep(const RunReading& reading)
{
    const int64_t runTime = reading.runTime();
    uint64_t kept = 0;
    for (size_t p = 0; p < reading.points().size(); ++p) {
        const SamplePoint& point = reading.points()[p];
        std::vector<ModelStep> steps;
        for (int hour = 0; hour <= kAromeLastHour; ++hour) {
            ModelStep step;
            step.at = runTime + int64_t(hour) * 3600;
            for (const AromeFieldSpec& spec : aromeFieldSpecs())
                setModelField(step, spec.field, reading.value(spec.field, hour, p));
            steps.push_back(step);
        }
        const std::string key = seriesKey(point.code);
        if (firstMissingField(steps)) {
            // An entry that does not read as a series: an earlier run's hours must not serve it either.
            cache_.write(key, DiskCache::Entry{runTime, "none"});
            std::lock_guard<std::mutex> lock(mutex_);
            series_.put(point.code, nullptr);
            continue;
        }
        const std::vector<ForecastHour> hours = hoursFromModel(steps);
        Series series;
        series.runTime = runTime;
        series.latitude = point.latitude;
        series.longitude = point.longitude;
        std::vector<ForecastHour> earlier;
        if (const std::optional<DiskCache::Entry> stored = cache_.read(key)) {
            if (const std::optional<Series> parsed = Series::parse(stored->body)) {
                for (const ForecastHour& hour : parsed->hours)
                    if (hour.at >= runTime - kEarlierHoursSeconds)
                        earlier.push_back(hour);
            }
        }
        series.hours = mergedHours(earlier, hours);
        std::string why;
        if (!cache_.write(key, DiskCache::Entry{runTime, series.text()}, &why) && say_)
            say_("model series of " + fiveDigits(point.code) + " kept in memory only: " + why);
        ++kept;
        std::lock_guard<std::mutex> lock(mutex_);
        series_.put(point.code, std::make_shared<const Series>(std::move(series)));
    }
    cache_.write(kRunKey, DiskCache::Entry{runTime, std::to_string(reading.bytes())});
    std::lock_guard<std::mutex> lock(mutex_);
    runInUse_ = runTime;
    placesSampled_ = kept;
}

std::shared_ptr<const ModelSource::Series> ModelSource::seriesOf(int32_t point)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const std::shared_ptr<const Series>* known = series_.find(point))
            return *known;
    }
    std::shared_ptr<const Series> series;
    if (const std::optional<DiskCache::Entry> stored = cache_.read(seriesKey(point))) {
        if (std::optional<Series> parsed = Series::parse(stored->body))
            series = std::make_shared<const Series>(std::move(*parsed));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    series_.put(point, series);
    return series;
}

std::optional<std::string> ModelSource::page(const Place& place, const Place& point, int64_t now)
{
    const std::shared_ptr<const Series> series = seriesOf(point.code);
    if (!series || series->runTime > now || now - series->runTime >= config_.freshSeconds)
        return std::nullopt;
    const std::string zone = placeZone(point.department);
    const date::time_zone* tz = nullptr;
    try {
        tz = date::locate_zone(zone);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto localDay = [tz](int64_t at) {
        return date::floor<date::days>(tz->to_local(date::sys_seconds(std::chrono::seconds(at))));
    };
    ForecastSeries forecast;
    forecast.hours = series->hours;
    forecast.days = daysFromHours(series->hours, zone, localDay(series->hours.front().at),
                                  localDay(series->hours.back().at), series->latitude, series->longitude);
    const PlaceNames names = placeNamesOf(place, point);
    std::string why;
    const std::optional<PageValues> values = pageValuesFromSeries(forecast, names, zone, now, series->runTime, why);
    if (!values)
        return std::nullopt;
    return writePage(*values);
}

ModelStats ModelSource::stats() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    ModelStats stats;
    stats.runTime = runInUse_;
    stats.bytes = bytes_;
    stats.placesSampled = placesSampled_;
    return stats;
}

void ModelSource::prune(int64_t now)
{
    // A series older than the freshness serves nothing; its earlier hours are in the newer ones.
    cache_.prune("model", now - config_.freshSeconds);
    std::lock_guard<std::mutex> lock(mutex_);
    series_.eraseIf([&](int32_t, const std::shared_ptr<const Series>& series) {
        return !series || now - series->runTime >= config_.freshSeconds;
    });
}

} // namespace relay

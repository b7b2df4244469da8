// The relay's answers: town pages rendered from cached or freshly fetched forecasts, and the built-in pictures.
#include "relay/relay_service.h"

#include "relay/core/log_text.h"
#include "relay/core/lru_map.h"
#include "relay/core/open_meteo.h"
#include "relay/core/page_writer.h"
#include "relay/core/place_table.h"
#include "relay/core/place_zones.h"
#include "relay/core/upstream_gate.h"
#include "relay/core/weather_pictures.h"
#include "relay/budget_store.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"
#include "relay/fetch_coordinator.h"
#include "relay/maintenance.h"
#include "relay/model_source.h"
#include "relay/place_points.h"
#include "relay/upstream_host.h"
#include "relay/upstream_call.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace relay {

namespace {

const char kTextType[] = "text/plain; charset=utf-8";
const char kPageType[] = "text/html; charset=windows-1252";
const char kPictureType[] = "image/gif";
constexpr int64_t kPictureMaxAge = 24 * 60 * 60;

Answer textAnswer(int status, const std::string& line)
{
    Answer answer;
    answer.status = status;
    answer.contentType = kTextType;
    answer.body = line + "\n";
    return answer;
}

Answer pageAnswer(const std::string& page, int64_t maxAge)
{
    Answer answer;
    answer.status = 200;
    answer.contentType = kPageType;
    answer.body = page;
    answer.maxAge = maxAge;
    return answer;
}

// "FR" and five ASCII digits, nothing around them; -1 otherwise.
int32_t codeOfLieuId(std::string_view lieuId)
{
    if (lieuId.size() != 7 || lieuId[0] != 'F' || lieuId[1] != 'R')
        return -1;
    int32_t code = 0;
    for (char c : lieuId.substr(2)) {
        if (c < '0' || c > '9')
            return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

// A page in hand older than its freshness is served for this long while a fresh one is sought.
constexpr int64_t kStaleMaxAge = 60;
// A request past the waiting cap is asked to come back after this many seconds.
constexpr int64_t kBusyRetryAfter = 5;
// The coordinates service is a public one shared by many: whatever its own limit, no burst.
constexpr int kCoordinatesCallsASecond = 5;

// Background threads: enough for every call in flight to both hosts at once.
constexpr int kBackgroundThreads = 8;

} // namespace

struct RelayService::State {
    using Outcome = FetchCoordinator::Outcome;

    struct Page {
        std::shared_ptr<const std::string> bytes;
        int64_t fetchedAt = 0;
        int32_t point = 0;
    };
    struct Forecast {
        std::shared_ptr<const std::string> body; // the upstream's answer, to render any place of this point
        int64_t fetchedAt = 0;
    };

    ServiceConfig config;
    const PlaceTable& places;
    HttpGet get;
    DiskCache cache; // this pair of upstreams' own sub-folder
    BudgetStore budget; // the day's forecast calls, shared with every relay on the sub-folder
    TimeSource& time;
    LogLine log;
    Spawn spawn;
    OwnTimers timers; // the clock outlives the service: its timers end with it

    mutable std::mutex mutex; // held for bookkeeping only, never across an upstream call or the disk
    UpstreamHost forecastHost;
    UpstreamHost geoHost;
    LruMap<int32_t, Page> pages;         // by place
    LruMap<int32_t, Forecast> forecasts; // by point
    std::unordered_map<int32_t, int64_t> leftAloneUntil; // monotonic; points whose last answer was refused
    uint64_t pagesServedStale = 0;
    uint64_t pagesFromModel = 0;
    uint64_t pagesFromOpenMeteo = 0;
    PlacePoints points;
    UpstreamHost modelHost;
    std::unique_ptr<ModelSource> model; // Météo-France's runs, when enabled


    Maintenance maintenance;
    FetchCoordinator fetches;
    std::unique_ptr<TaskPool> pool; // last: its threads end before anything they use

    State(ServiceConfig c, const PlaceTable& p, HttpGet g, const DiskCache& root, TimeSource& t, LogLine l, Spawn s)
        : config(std::move(c)), places(p), get(std::move(g)),
          cache(root.folder().empty()
                    ? std::string()
                    : root.folder() + "/" +
                          DiskCache::upstreamFolderName(config.forecastBase, config.geoBase, !config.apiKey.empty())),
          budget(DiskCache(cache.folder())), time(t), log(std::move(l)), spawn(std::move(s)), timers(t),
          forecastHost({"forecast", "the forecast service",
                        config.apiKey.empty() ? "the service refused the relay" : "the API key was refused"},
                       limits(config.dailyBudget, -1), t, &budget, [this](const std::string& line) { say(line); }),
          geoHost({"geo", "the coordinates service", "the service refused the relay"},
                  limits(-1, kCoordinatesCallsASecond), t, nullptr, [this](const std::string& line) { say(line); }),
          pages(config.maxPlaces),
          forecasts(config.maxPlaces),
          points(places, cache, t, config.geoBase, get,
                 GeoCalls{[this](std::chrono::milliseconds deadline) { return geoHost.enter(deadline); },
                          [this](const HttpResult& result, const CallKind& kind) {
                              return geoHost.leave(result, kind);
                          },
                          [this](const Place& place, const Place& centre, const std::string& what,
                                 const CallKind& kind, const std::string& consequence) {
                              failed(place, centre, what, kind, consequence);
                          }},
                 [this](const std::string& line) { say(line); }),
          modelHost({"model", "the model files' host", "the host refused the relay"}, modelLimits(), t, nullptr,
                    [this](const std::string& line) { say(line); }),
          maintenance(t, config.maintenanceSeconds, [this] { prune(); },
                      [this](std::function<void()> task) { spawn(std::move(task)); }),
          fetches(timers, [this](std::function<void()> task) { spawn(std::move(task)); },
                  static_cast<std::size_t>(std::max(0, config.maxWaiting)))
    {
        if (!spawn) {
            pool = std::make_unique<TaskPool>(kBackgroundThreads);
            spawn = [this](std::function<void()> task) { pool->run(std::move(task)); };
        }
        const int64_t today = utcDay(time.wallSeconds());
        forecastHost.restoreUsed(today, budget.stored(today));
        maintenance.start();
        // Coordinates kept by earlier versions are the commune's centre; every place moves to its
        // town hall, asked once more.
        cache.prune("geo", std::numeric_limits<int64_t>::max());
        // Forecasts stored by earlier versions beside the sub-folders are read by nobody now.
        root.prune("forecast", time.wallSeconds() - config.staleSeconds);
        // Nor are the temporary files of a relay that stopped mid-write.
        if (const std::size_t left = cache.removeLeftovers() + root.removeLeftovers())
            say("temporary files left by relays that no longer run: " + std::to_string(left) + " removed");
        // With its own threads the service keeps its own time too; a caller that runs the
        // background work calls maintain() itself.
        if (pool)
            maintenance.keepTime(timers);
        startModel(root);
    }

    GateLimits modelLimits() const
    {
        // Files are read a message at a time: a run is some 2,000 short calls to an object store,
        // two at once, and a first start reads two runs.
        GateLimits l = limits(-1, -1);
        l.maxInFlight = std::max(1, config.model.limits.parallelFiles);
        l.maxPerMinute = 6000;
        return l;
    }

    // The model's series live in a folder of their own, named after its host and the coordinates'.
    void startModel(const DiskCache& root)
    {
        if (!config.model.enabled)
            return;
        ModelConfig modelConfig = config.model;
        if (!modelConfig.get)
            modelConfig.get = get;
        const std::string folder =
            root.folder().empty() ? std::string()
                                  : root.folder() + "/" + DiskCache::upstreamFolderName(config.model.base, config.geoBase, false);
        model = std::make_unique<ModelSource>(std::move(modelConfig), places, points, DiskCache(folder), time, modelHost,
                                              config.maxPlaces, [this](const std::string& line) { say(line); });
        if (pool) {
            spawn([this] { model->refresh(); });
            keepModelTime();
        }
    }

    void keepModelTime()
    {
        timers.after(std::chrono::seconds(std::max<int64_t>(60, config.model.checkSeconds)), [this] {
            spawn([this] { model->refresh(); });
            keepModelTime();
        });
    }

    // Fetches waiting for a place among a host's calls give up at once rather than hold the exit.
    ~State()
    {
        forecastHost.stop();
        geoHost.stop();
        modelHost.stop();
        if (model)
            model->stop();
        fetches.endWaits();
        timers.close();
        pool.reset();
    }

    GateLimits limits(int64_t dailyBudget, int perSecond) const
    {
        GateLimits l;
        l.firstRestSeconds = config.backoffSeconds;
        l.dailyBudget = dailyBudget;
        l.maxPerSecond = perSecond;
        return l;
    }

    // The key rides in a header: addresses reach error texts and logs, headers never do.
    std::vector<std::string> forecastHeaders() const
    {
        if (config.apiKey.empty())
            return {};
        return {"X-Api-Key: " + config.apiKey};
    }

    static std::string forecastKey(int32_t point) { return "forecast-" + fiveDigits(point); }

    void say(const std::string& line) const
    {
        if (log)
            log(line);
    }

    bool isFresh(int64_t fetchedAt, int64_t now) const
    {
        // A fetch time ahead of the clock (a clock stepped back) proves nothing about freshness.
        return fetchedAt <= now && now - fetchedAt < config.freshSeconds;
    }

    bool isUsable(int64_t fetchedAt, int64_t now) const
    {
        return now - fetchedAt <= config.staleSeconds && fetchedAt - now <= config.staleSeconds;
    }

    Answer freshAnswer(const Page& page, int64_t now) const
    {
        return pageAnswer(*page.bytes, page.fetchedAt + config.freshSeconds - now);
    }

    Answer staleAnswer(const Page& page)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++pagesServedStale;
        return pageAnswer(*page.bytes, kStaleMaxAge);
    }

    Answer noForecast(const Place& place, const std::string& why) const
    {
        return textAnswer(502, "no forecast for FR" + fiveDigits(place.code) + " at the moment" +
                                   (why.empty() ? std::string() : ": " + why));
    }

    // ---- Serving ----------------------------------------------------------------------------

    void page(const Place& place, Done answer)
    {
        const auto started = time.monotonic();
        const int64_t now = time.wallSeconds();
        const int64_t mono = time.monotonicSeconds();
        maintenance.nudge();
        if (model) {
            // Where the run serves, the forecast service is not asked at all.
            std::optional<std::string> bytes = model->page(place, points.pointOf(place, mono), now);
            if (bytes) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++pagesFromModel;
                }
                return answer(pageAnswer(*bytes, config.freshSeconds));
            }
        }
        Done done = [this, answer = std::move(answer)](Answer a) {
            if (a.status == 200) {
                std::lock_guard<std::mutex> lock(mutex);
                ++pagesFromOpenMeteo;
            }
            answer(std::move(a));
        };
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (const Page* cached = pages.find(place.code)) {
                if (cached->bytes && isFresh(cached->fetchedAt, now)) {
                    // Its point's forecast is in use too, as far as leaving memory goes.
                    forecasts.find(cached->point);
                    Answer fresh = freshAnswer(*cached, now);
                    lock.unlock();
                    done(std::move(fresh));
                    return;
                }
            }
        }

        std::optional<Page> inHand = bringUpToDate(place, now, mono);
        if (inHand && isFresh(inHand->fetchedAt, now))
            return done(freshAnswer(*inHand, now));
        if (inHand && !isUsable(inHand->fetchedAt, now))
            inHand.reset();

        int32_t pointCode = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            const Place& point = points.pointOf(place, mono);
            std::string why;
            const auto leftAlone = leftAloneUntil.find(point.code);
            if (points.unknown(point.code, mono))
                why = "the coordinates service does not know " + point.official;
            else if (leftAlone != leftAloneUntil.end() && mono < leftAlone->second)
                why = "no new call for this place until " + utcTime(now + (leftAlone->second - mono));
            else
                why = forecastHost.whyNot(mono, now);
            if (!why.empty()) {
                lock.unlock();
                return done(inHand ? staleAnswer(*inHand) : noForecast(place, why));
            }
            pointCode = point.code;
        }
        // A page in hand waits less than a place with nothing, counted from the request's start.
        const auto allowed =
            std::chrono::milliseconds(inHand ? config.staleWaitMilliseconds : config.coldWaitMilliseconds);
        const bool startWhenFull = inHand.has_value();
        fetches.join(
            pointCode, [this, &place, pointCode] { return fetch(place, pointCode); }, startWhenFull,
            [this, &place, inHand = std::move(inHand), done = std::move(done)](const Outcome& ended) {
                endWait(place, inHand, done, ended);
            },
            allowed - (time.monotonic() - started));
    }

    Answer stoppingAnswer() const
    {
        Answer answer = textAnswer(503, "the relay is stopping; try again in " + std::to_string(kBusyRetryAfter) + " s");
        answer.retryAfter = kBusyRetryAfter;
        return answer;
    }

    Answer busyAnswer() const
    {
        Answer busy = textAnswer(503, "too many requests wait on the upstream services; try again in " +
                                          std::to_string(kBusyRetryAfter) + " s");
        busy.retryAfter = kBusyRetryAfter;
        return busy;
    }

    // Answers a request that waited: with what its fetch ended with, else its page in hand, else
    // why there is none.
    void endWait(const Place& place, const std::optional<Page>& inHand, const Done& done, const Outcome& ended)
    {
        if (ended.ok) {
            const int64_t later = time.wallSeconds();
            const std::optional<Page> fetched = bringUpToDate(place, later, time.monotonicSeconds());
            if (fetched && isFresh(fetched->fetchedAt, later))
                return done(freshAnswer(*fetched, later));
        }
        if (inHand)
            return done(staleAnswer(*inHand));
        done(ended.stopping ? stoppingAnswer() : ended.busy ? busyAnswer() : noForecast(place, ended.reason));
    }

    // The place's page, rendered anew when its point has a newer forecast in memory or on disk
    // (a fetch for a neighbour, a restart, another relay on the same folder); nullopt when none.
    std::optional<Page> bringUpToDate(const Place& place, int64_t now, int64_t mono)
    {
        std::optional<Page> page;
        std::optional<Forecast> forecast;
        int32_t point = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            point = points.pointOf(place, mono).code;
            if (const Page* cached = pages.find(place.code))
                page = *cached;
            if (const Forecast* known = forecasts.find(point))
                forecast = *known;
        }
        if (!forecast || !isFresh(forecast->fetchedAt, now)) {
            if (std::optional<DiskCache::Entry> stored = cache.read(forecastKey(point))) {
                if ((!forecast || stored->fetchedAt > forecast->fetchedAt) && isUsable(stored->fetchedAt, now)) {
                    forecast =
                        Forecast{std::make_shared<const std::string>(std::move(stored->body)), stored->fetchedAt};
                    std::lock_guard<std::mutex> lock(mutex);
                    const Forecast* known = forecasts.find(point);
                    if (!known || known->fetchedAt < forecast->fetchedAt)
                        forecasts.put(point, *forecast);
                }
            }
        }
        // Same fetch, same page; any other fetch of the point is the later one (fetch times can
        // go back with the clock).
        if (!forecast || (page && page->point == point && page->fetchedAt == forecast->fetchedAt))
            return page;
        const Place* pointPlace = places.find(point);
        std::optional<std::string> bytes =
            render(place, pointPlace ? *pointPlace : place, *forecast->body, forecast->fetchedAt);
        if (!bytes)
            return page;
        Page rendered{std::make_shared<const std::string>(std::move(*bytes)), forecast->fetchedAt, point};
        std::lock_guard<std::mutex> lock(mutex);
        pages.put(place.code, rendered);
        return rendered;
    }

    // The one place an upstream forecast becomes a page; `why` says what made it unusable. The
    // forecast was asked in the point's zone at `fetchedAt`, which is the page's "now".
    std::optional<std::string> render(const Place& place, const Place& point, const std::string& answer,
                                      int64_t fetchedAt, std::string* why = nullptr) const
    {
        const PlaceNames names = placeNamesOf(place, point);
        std::string reason;
        const std::optional<PageValues> values =
            pageValuesFromAnswer(answer, names, placeZone(point.department), fetchedAt, reason);
        if (!values) {
            if (why != nullptr)
                *why = reason;
            return std::nullopt;
        }
        return writePage(*values);
    }

    // ---- Fetching in the background ---------------------------------------------------------

    // A client that throws must not strand the requests waiting on its fetch.
    Outcome fetch(const Place& place, int32_t pointCode)
    {
        Outcome outcome;
        try {
            outcome = fetchPoint(place, pointCode);
        } catch (const std::exception& e) {
            say(placeLabel(place) + ": internal failure: " + logSafe(e.what()));
            outcome.reason = "internal failure";
        } catch (...) {
            say(placeLabel(place) + ": internal failure");
            outcome.reason = "internal failure";
        }
        return outcome;
    }

    Outcome fetchPoint(const Place& place, int32_t pointCode)
    {
        const auto deadline = time.monotonic() + std::chrono::milliseconds(config.coldWaitMilliseconds);
        const Place* point = places.find(pointCode);
        if (point == nullptr)
            point = &place;
        Outcome outcome;
        PlacePoints::Found centre = points.find(place, *point, deadline);
        if (!centre.found && centre.unknown && isMunicipalArrondissement(*point)) {
            point = &points.parentOf(*point);
            centre = points.find(place, *point, deadline);
        }
        if (!centre.found) {
            outcome.reason = centre.why;
            return outcome;
        }

        if (std::string why = forecastHost.enter(deadline); !why.empty()) {
            outcome.reason = why;
            return outcome;
        }
        const HttpResult result = guardedGet(
            get, HttpRequest(forecastUrl(config.forecastBase, centre.point.latitude, centre.point.longitude,
                                         placeZone(point->department)),
                             forecastHeaders()));
        const int64_t fetchedAt = time.wallSeconds();
        std::string why;
        const bool usable = result.status == 200 && render(place, *point, result.body, fetchedAt, &why).has_value();
        const CallKind kind = kindOf(result, usable);
        const std::string consequence = forecastHost.leave(result, kind);
        if (!usable) {
            const bool answered = result.status == 200;
            failed(place, *point,
                   "forecast: " + (answered ? "unusable answer (" + logSafe(why) + ")" : describeFailure(result)), kind,
                   consequence);
            outcome.reason = std::string(forecastHost.words()) + " failed (" +
                             (answered ? "unusable answer" : describeStatus(result)) + ")" + consequence;
            return outcome;
        }

        std::string writeWhy;
        if (!cache.write(forecastKey(point->code), DiskCache::Entry{fetchedAt, result.body}, &writeWhy))
            say(placeLabel(place) + ": forecast kept in memory only: " + writeWhy);
        {
            std::lock_guard<std::mutex> lock(mutex);
            forecasts.put(point->code, Forecast{std::make_shared<const std::string>(result.body), fetchedAt});
            leftAloneUntil.erase(point->code);
        }
        outcome.ok = true;
        return outcome;
    }

    // One log line for a failed call; a failure of the request leaves its point alone a while.
    void failed(const Place& place, const Place& point, const std::string& what, const CallKind& kind,
                const std::string& consequence)
    {
        std::string line = placeLabel(place) + ": " + what + consequence;
        if (kind.end == CallEnd::RequestFailure) {
            std::lock_guard<std::mutex> lock(mutex);
            leftAloneUntil[point.code] = time.monotonicSeconds() + config.backoffSeconds;
            line += "; no new call for " + point.official + " for " + std::to_string(config.backoffSeconds) + " s";
        }
        say(line);
    }

    // ---- Keeping memory and disk bounded ----------------------------------------------------

    void prune()
    {
        const int64_t now = time.wallSeconds();
        const int64_t mono = time.monotonicSeconds();
        {
            std::lock_guard<std::mutex> lock(mutex);
            pages.eraseIf([&](int32_t, const Page& page) { return !isUsable(page.fetchedAt, now); });
            forecasts.eraseIf([&](int32_t, const Forecast& forecast) { return !isUsable(forecast.fetchedAt, now); });
            for (auto it = leftAloneUntil.begin(); it != leftAloneUntil.end();)
                it = mono >= it->second ? leftAloneUntil.erase(it) : std::next(it);
        }
        points.prune(mono);
        // Coordinates stay: they do not change, and the place table bounds them.
        const int64_t oldestKept = now - config.staleSeconds;
        const std::size_t removed = cache.prune("forecast", oldestKept);
        cache.prune("nogeo", oldestKept);
        cache.prune("budget", oldestKept);
        if (model)
            model->prune(now);
        if (removed > 0)
            say("removed " + std::to_string(removed) + " stored forecasts past their day");
    }
};

RelayService::RelayService(ServiceConfig config, const PlaceTable& places, HttpGet get, DiskCache& cache,
                           TimeSource& time, LogLine log, Spawn spawn)
    : state_(std::make_unique<State>(std::move(config), places, std::move(get), cache, time, std::move(log),
                                     std::move(spawn)))
{
}

RelayService::~RelayService() = default;

void RelayService::page(std::string_view lieuId, Done done)
{
    const int32_t code = codeOfLieuId(lieuId);
    if (code < 0)
        return done(textAnswer(404, "not a place code: LIEUID is FR followed by five digits"));
    const Place* place = state_->places.find(code);
    if (place == nullptr)
        return done(textAnswer(404, "unknown place FR" + fiveDigits(code)));
    state_->page(*place, std::move(done));
}

Answer RelayService::page(std::string_view lieuId)
{
    std::promise<Answer> answered;
    std::future<Answer> answer = answered.get_future();
    page(lieuId, [&answered](Answer a) { answered.set_value(std::move(a)); });
    return answer.get();
}

void RelayService::endWaits()
{
    state_->fetches.endWaits();
}

void RelayService::maintain()
{
    state_->maintenance.run();
}

void RelayService::refreshModel()
{
    if (state_->model)
        state_->model->refresh();
}

ServiceStats RelayService::stats() const
{
    const int64_t now = state_->time.wallSeconds();
    const int64_t mono = state_->time.monotonicSeconds();
    const int64_t today = utcDay(now);
    // Other relays on the folder count too; read outside the lock, which never waits on the disk.
    const int64_t stored = state_->budget.stored(today);
    ServiceStats stats;
    for (const UpstreamHost* host : {&state_->forecastHost, &state_->geoHost})
        stats.upstreams.push_back(host->stats(mono, now));
    if (state_->model) {
        stats.upstreams.push_back(state_->modelHost.stats(mono, now));
        stats.modelEnabled = true;
        stats.model = state_->model->stats();
        stats.model.runAge = stats.model.runTime > 0 ? now - stats.model.runTime : 0;
    }
    stats.budgetUsedToday = std::max(stored, state_->forecastHost.usedOn(today));
    std::lock_guard<std::mutex> lock(state_->mutex);
    stats.budgetLeftToday = std::max<int64_t>(0, state_->config.dailyBudget - stats.budgetUsedToday);
    stats.placesCached = state_->pages.size();
    stats.pagesServedStale = state_->pagesServedStale;
    stats.pagesFromModel = state_->pagesFromModel;
    stats.pagesFromOpenMeteo = state_->pagesFromOpenMeteo;
    return stats;
}

Answer RelayService::picture(std::string_view fileName) const
{
    // Only names the pages can hold are looked up; the embedded table then gives the bytes.
    if (!isPictureFile(fileName))
        return textAnswer(404, "no such picture");
    for (std::size_t i = 0; i < kEmbeddedPictureCount; ++i) {
        const EmbeddedFile& file = kEmbeddedPictures[i];
        if (fileName == file.name) {
            Answer answer;
            answer.status = 200;
            answer.contentType = kPictureType;
            answer.body.assign(reinterpret_cast<const char*>(file.data), file.size);
            answer.maxAge = kPictureMaxAge;
            return answer;
        }
    }
    return textAnswer(404, "no such picture");
}

} // namespace relay

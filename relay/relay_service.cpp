// The relay's answers: town pages rendered from cached or freshly fetched forecasts, and the built-in pictures.
#include "relay/relay_service.h"

#include "common/core/text_codec.h"
#include "relay/core/open_meteo.h"
#include "relay/core/page_writer.h"
#include "relay/core/place_table.h"
#include "relay/core/weather_pictures.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"

#include <algorithm>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

namespace relay {

namespace {

const char kTextType[] = "text/plain; charset=utf-8";
const char kPageType[] = "text/html; charset=windows-1252";
const char kPictureType[] = "image/gif";
constexpr int64_t kPictureMaxAge = 24 * 60 * 60;
// Upstream texts (error reasons, client errors) are cut here so that one failure stays one readable line.
constexpr std::size_t kMaxQuotedBytes = 200;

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

// Whatever an upstream or the client says goes into the log on one line and within reason.
std::string quoted(std::string text)
{
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    if (text.size() > kMaxQuotedBytes) {
        std::size_t cut = kMaxQuotedBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        text += "...";
    }
    return text;
}

bool startsBackoff(long status)
{
    return status == 429 || (status >= 500 && status <= 599);
}

// The outcome of one upstream call as /metrics counts it; `usable` only matters for a 200.
std::string outcomeOf(const HttpResult& result, bool usable)
{
    if (result.status == 0)
        return "network";
    if (result.status == 200)
        return usable ? "ok" : "unusable";
    if (result.status == 429)
        return "429";
    if (result.status >= 500 && result.status <= 599)
        return "5xx";
    return "4xx";
}

// Why an answer other than a usable 200 was refused, for the log.
std::string describeFailure(const HttpResult& result)
{
    if (result.status == 0)
        return "no answer (" + quoted(result.error.empty() ? "unknown client error" : result.error) + ")";
    std::string text = "HTTP " + std::to_string(result.status);
    if (result.status == 400 || result.status == 429) {
        const std::string reason = upstreamErrorReason(result.body);
        if (!reason.empty())
            text += " (" + quoted(reason) + ")";
    }
    return text;
}

// An HTTP client that throws must not leave the callers sharing its call waiting for ever.
HttpResult guardedGet(const HttpGet& get, const std::string& url)
{
    try {
        return get(url);
    } catch (const std::exception& e) {
        HttpResult result;
        result.error = std::string("client failure: ") + e.what();
        return result;
    } catch (...) {
        HttpResult result;
        result.error = "client failure";
        return result;
    }
}

struct Point {
    double latitude = 0;
    double longitude = 0;
};

// What one coordinates look-up gave; shared by every page that needed the same centre meanwhile.
struct CentreOutcome {
    bool found = false;
    Point point;
    std::string why; // for the log when not found
    long status = 0; // the upstream status behind a failure, 0 when none
};

// One upstream call per key at a time: whoever asks while it runs waits for its outcome.
template <typename Result>
class SharedCalls {
public:
    // Called with `lock` held on the mutex that guards this object and the caller's own maps, so
    // that looking there first and joining here is one step; returns with it released. `work`
    // must not throw, and must store what it found before returning: a caller arriving once the
    // call is gone looks there.
    template <typename Work>
    Result join(std::unique_lock<std::mutex>& lock, int32_t key, Work work)
    {
        const auto running = calls_.find(key);
        if (running != calls_.end()) {
            const std::shared_future<Result> shared = running->second;
            lock.unlock();
            return shared.get();
        }
        std::promise<Result> promise;
        calls_.emplace(key, promise.get_future().share());
        lock.unlock();
        Result result = work();
        lock.lock();
        calls_.erase(key);
        lock.unlock();
        promise.set_value(result);
        return result;
    }

private:
    std::unordered_map<int32_t, std::shared_future<Result>> calls_;
};

} // namespace

struct RelayService::State {
    ServiceConfig config;
    const PlaceTable& places;
    HttpGet get;
    DiskCache& cache;
    Clock clock;
    LogLine log;

    // Per place, only what serving needs: the rendered page is a few kilobytes where its JSON is
    // ten times that, and pages for thousands of places stay in memory.
    struct Cached {
        std::shared_ptr<const std::string> page; // null when none
        int64_t fetchedAt = 0;
        int64_t backoffUntil = std::numeric_limits<int64_t>::min();
    };

    std::mutex mutex; // held for map look-ups only, never across an upstream call or the disk
    std::unordered_map<int32_t, Cached> pages;
    SharedCalls<Answer> pageCalls;
    std::unordered_map<int32_t, Point> centres; // by the code of the place whose centre it is; never expire
    SharedCalls<CentreOutcome> centreCalls;
    std::map<std::string, uint64_t> forecastCalls; // by outcome
    std::map<std::string, uint64_t> geoCalls;
    uint64_t pagesServedStale = 0;

    State(ServiceConfig c, const PlaceTable& p, HttpGet g, DiskCache& d, Clock k, LogLine l)
        : config(std::move(c)), places(p), get(std::move(g)), cache(d), clock(std::move(k)), log(std::move(l))
    {
    }

    void count(std::map<std::string, uint64_t>& calls, const std::string& outcome)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls[outcome];
    }

    void say(const std::string& line) const
    {
        if (log)
            log(line);
    }

    std::string placeLabel(const Place& place) const
    {
        return "FR" + fiveDigits(place.code) + " (" + utf8FromCp1252(place.name) + ")";
    }

    const Place& centrePlace(const Place& place) const
    {
        if (place.parent != 0) {
            // The table guarantees the parent exists; a hand-made table that breaks this falls back on the place.
            if (const Place* parent = places.find(place.parent))
                return *parent;
        }
        return place;
    }

    PlaceNames namesFor(const Place& place) const
    {
        PlaceNames names;
        names.code = place.code;
        names.department = place.department;
        names.town = place.name;
        names.station = centrePlace(place).name;
        return names;
    }

    bool isFresh(int64_t fetchedAt, int64_t now) const { return now - fetchedAt < config.freshSeconds; }

    Answer freshAnswer(const std::string& page, int64_t fetchedAt, int64_t now) const
    {
        // A clock that went back must not promise more than one freshness period.
        const int64_t remaining = std::min(fetchedAt + config.freshSeconds - now, config.freshSeconds);
        return pageAnswer(page, remaining);
    }

    Answer page(const Place& place)
    {
        const int64_t now = clock();
        std::unique_lock<std::mutex> lock(mutex);
        const auto cached = pages.find(place.code);
        if (cached != pages.end()) {
            const Cached entry = cached->second;
            if (entry.page && isFresh(entry.fetchedAt, now)) {
                lock.unlock();
                return freshAnswer(*entry.page, entry.fetchedAt, now);
            }
            if (now < entry.backoffUntil) {
                lock.unlock();
                return fallback(place, entry, now);
            }
        }
        return pageCalls.join(lock, place.code, [&] {
            try {
                return refresh(place);
            } catch (const std::exception& e) {
                say(placeLabel(place) + ": internal failure: " + quoted(e.what()));
            } catch (...) {
                say(placeLabel(place) + ": internal failure");
            }
            return textAnswer(502, "no forecast for FR" + fiveDigits(place.code) + " at the moment");
        });
    }

    // The caller is the one request for this place that may go upstream.
    Answer refresh(const Place& place)
    {
        const PlaceNames names = namesFor(place);
        adoptStored(place, names);
        {
            const int64_t now = clock();
            std::unique_lock<std::mutex> lock(mutex);
            const Cached entry = pages[place.code];
            lock.unlock();
            if (entry.page && isFresh(entry.fetchedAt, now))
                return freshAnswer(*entry.page, entry.fetchedAt, now);
        }

        const CentreOutcome centre = centreOf(centrePlace(place));
        if (!centre.found)
            return failed(place, centre.why, centre.status);

        const HttpResult result =
            guardedGet(get, forecastUrl(config.forecastBase, centre.point.latitude, centre.point.longitude));
        const int64_t fetchedAt = clock();
        std::string why;
        const std::optional<PageValues> values =
            result.status == 200 ? pageValuesFromAnswer(result.body, names, why) : std::nullopt;
        count(forecastCalls, outcomeOf(result, values.has_value()));
        if (result.status != 200)
            return failed(place, "forecast: " + describeFailure(result), result.status);
        if (!values)
            return failed(place, "forecast: unusable answer (" + quoted(why) + ")", 0);

        auto page = std::make_shared<const std::string>(writePage(*values));
        std::string writeWhy;
        if (!cache.write("forecast-" + fiveDigits(place.code), DiskCache::Entry{fetchedAt, result.body}, &writeWhy))
            say(placeLabel(place) + ": forecast kept in memory only: " + writeWhy);
        {
            std::lock_guard<std::mutex> lock(mutex);
            Cached& entry = pages[place.code];
            entry.page = page;
            entry.fetchedAt = fetchedAt;
        }
        return pageAnswer(*page, config.freshSeconds);
    }

    // A stored forecast newer than the page in memory (a restart, or another relay on the same
    // folder) is taken over, rendered again; one that no longer reads counts as absent.
    void adoptStored(const Place& place, const PlaceNames& names)
    {
        const std::optional<DiskCache::Entry> stored = cache.read("forecast-" + fiveDigits(place.code));
        if (!stored)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto cached = pages.find(place.code);
            if (cached != pages.end() && cached->second.page && cached->second.fetchedAt >= stored->fetchedAt)
                return;
        }
        if (clock() - stored->fetchedAt > config.staleSeconds)
            return;
        std::string why;
        const std::optional<PageValues> values = pageValuesFromAnswer(stored->body, names, why);
        if (!values)
            return;
        auto page = std::make_shared<const std::string>(writePage(*values));
        std::lock_guard<std::mutex> lock(mutex);
        Cached& entry = pages[place.code];
        if (!entry.page || entry.fetchedAt < stored->fetchedAt) {
            entry.page = std::move(page);
            entry.fetchedAt = stored->fetchedAt;
        }
    }

    // One log line, then the newest page still within its stale window, or a 502.
    Answer failed(const Place& place, const std::string& why, long status)
    {
        const int64_t now = clock();
        Cached entry;
        {
            std::lock_guard<std::mutex> lock(mutex);
            Cached& cached = pages[place.code];
            if (startsBackoff(status))
                cached.backoffUntil = now + config.backoffSeconds;
            // A page past its stale window can never be served again; only a new fetch replaces it.
            if (cached.page && now - cached.fetchedAt > config.staleSeconds)
                cached.page.reset();
            entry = cached;
        }
        std::string line = placeLabel(place) + ": " + why;
        if (startsBackoff(status))
            line += "; no new call for this place for " + std::to_string(config.backoffSeconds) + " s";
        if (entry.page)
            line += "; serving the page fetched " + std::to_string(now - entry.fetchedAt) + " s ago";
        else
            line += "; answering 502";
        say(line);
        return fallback(place, entry, now);
    }

    Answer fallback(const Place& place, const Cached& entry, int64_t now)
    {
        // The page's update line tells its age, so the viewer shows the truth; max-age 0 keeps
        // caches in front of the relay from holding on to it.
        if (entry.page && now - entry.fetchedAt <= config.staleSeconds) {
            std::lock_guard<std::mutex> lock(mutex);
            ++pagesServedStale;
            return pageAnswer(*entry.page, 0);
        }
        return textAnswer(502, "no forecast for FR" + fiveDigits(place.code) + " at the moment");
    }

    // Centres do not move: once known, from memory or disk, they are never asked again. Pages
    // waiting on the same centre (a chef-lieu and its delegated communes) share one call.
    CentreOutcome centreOf(const Place& centre)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto known = centres.find(centre.code);
        if (known != centres.end()) {
            CentreOutcome outcome;
            outcome.found = true;
            outcome.point = known->second;
            return outcome;
        }
        return centreCalls.join(lock, centre.code, [&] {
            CentreOutcome outcome;
            try {
                outcome = lookUpCentre(centre);
            } catch (const std::exception& e) {
                outcome.why = "coordinates of " + centre.official + ": internal failure: " + quoted(e.what());
            } catch (...) {
                outcome.why = "coordinates of " + centre.official + ": internal failure";
            }
            if (outcome.found) {
                std::lock_guard<std::mutex> stored(mutex);
                centres.emplace(centre.code, outcome.point);
            }
            return outcome;
        });
    }

    CentreOutcome lookUpCentre(const Place& centre)
    {
        CentreOutcome outcome;
        const std::string key = "geo-" + centre.official;
        std::string why;
        if (const std::optional<DiskCache::Entry> stored = cache.read(key)) {
            if (const std::optional<Centre> parsed = parseCommuneAnswer(stored->body, why)) {
                outcome.found = true;
                outcome.point = Point{parsed->latitude, parsed->longitude};
                return outcome;
            }
        }

        const HttpResult result = guardedGet(get, communeUrl(config.geoBase, centre.official));
        const std::string what = "coordinates of " + centre.official + ": ";
        const std::optional<Centre> parsed = result.status == 200 ? parseCommuneAnswer(result.body, why) : std::nullopt;
        count(geoCalls, outcomeOf(result, parsed.has_value()));
        if (result.status != 200) {
            outcome.why = what + describeFailure(result);
            outcome.status = result.status;
            return outcome;
        }
        if (!parsed) {
            outcome.why = what + "no usable centre (" + quoted(why) + ")";
            return outcome;
        }
        std::string writeWhy;
        if (!cache.write(key, DiskCache::Entry{clock(), result.body}, &writeWhy))
            say(what + "kept in memory only: " + writeWhy);
        outcome.found = true;
        outcome.point = Point{parsed->latitude, parsed->longitude};
        return outcome;
    }
};

RelayService::RelayService(ServiceConfig config, const PlaceTable& places, HttpGet get, DiskCache& cache,
                           Clock clock, LogLine log)
    : state_(std::make_unique<State>(std::move(config), places, std::move(get), cache, std::move(clock),
                                     std::move(log)))
{
}

RelayService::~RelayService() = default;

Answer RelayService::page(std::string_view lieuId)
{
    const int32_t code = codeOfLieuId(lieuId);
    if (code < 0)
        return textAnswer(404, "not a place code: LIEUID is FR followed by five digits");
    const Place* place = state_->places.find(code);
    if (place == nullptr)
        return textAnswer(404, "unknown place FR" + fiveDigits(code));
    return state_->page(*place);
}

ServiceStats RelayService::stats() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    ServiceStats stats;
    stats.upstreams.push_back(UpstreamStats{"forecast", state_->forecastCalls, 0});
    stats.upstreams.push_back(UpstreamStats{"geo", state_->geoCalls, 0});
    stats.budgetLeftToday = state_->config.dailyBudget;
    stats.placesCached = state_->pages.size();
    stats.pagesServedStale = state_->pagesServedStale;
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

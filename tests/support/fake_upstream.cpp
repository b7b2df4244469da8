// A loopback stand-in for the relay's two upstreams: settable answers, counted requests, failure modes.
#include "tests/support/fake_upstream.h"

#include "tests/support/forecast_server.h"

#include <date/tz.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace testsupport {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The Huge answer is exactly this many bytes: an opening '[', 3 MiB minus two spaces and a closing
// ']', so 3,145,728 bytes in all.
constexpr std::size_t kHugeBytes = 3 * 1024 * 1024;
// Each chunk of an Endless answer is this long: a '[' and then spaces, with nothing ever closing
// the bracket.
constexpr std::size_t kEndlessBlock = 16 * 1024;
constexpr const char kCommunePrefix[] = "/communes/";
constexpr const char kJson[] = "application/json; charset=utf-8";

// A spread of WMO codes: clear, clouds, fog, drizzle, rain, snow, showers, storm.
constexpr std::array<int, 14> kWeatherCodes = {0, 1, 2, 3, 45, 51, 61, 63, 71, 80, 85, 95, 3, 2};

// Scales by ten, rounds and scales back, so 7.26 becomes 72.6, rounds to 73 and comes back as 7.3.
double oneDecimal(double value)
{
    return std::round(value * 10.0) / 10.0;
}

// Casting each byte to unsigned char keeps bytes above 127 out of tolower's negative range; header
// names are stored and looked up in this form, so their case never matters.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The library listens with a backlog of 5: a burst of callers (a benchmark, a test of many threads)
// would see handshakes dropped and retried a second later. The socket is protected; listening again
// on it enlarges the queue.
struct ListeningSocket : httplib::Server {
    // Forming the pointer-to-member through the derived type reaches the protected member; applied
    // to a plain Server, it reads the listening descriptor, which only exists once the server is
    // bound.
    static int of(httplib::Server& server) { return (server.*(&ListeningSocket::svr_sock_)).load(); }
};

} // namespace

// For example, "74010" gives "/communes/74010", the form answer() strips back to the code.
std::string FakeUpstream::communePath(const std::string& code)
{
    return kCommunePrefix + code;
}

// The order matters: set up the handler, bind, widen the backlog, then start the serving thread
// and wait until it is really serving.
FakeUpstream::FakeUpstream(int port) : server_(std::make_unique<httplib::Server>())
{
    // Up to 16 requests are handled at once, so one that waits out a delay does not hold up the
    // others.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // One request per connection: stop() then never waits on an idle keep-alive connection.
    server_->set_keep_alive_max_count(1);
    // As a pre-routing handler that always reports Handled, this lambda receives every method and
    // path, and no route table is consulted.
    httplib::Server::HandlerWithResponse route = [this](const httplib::Request& req, httplib::Response& res) {
        answer(req, res);
        return httplib::Server::HandlerResponse::Handled;
    };
    server_->set_pre_routing_handler(std::move(route));

    // With port 0, bind_to_any_port returns the chosen port or -1; otherwise the bool from
    // bind_to_port is mapped to port or -1, so any failure shows up as a value of 0 or less.
    const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("fake upstream: cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = static_cast<uint16_t>(bound);
    ::listen(ListeningSocket::of(*server_), 128);

    // loopEnded_ is set once the serving loop returns, so the wait below can tell a loop that
    // failed at once from one that has not started yet.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        loopEnded_ = true;
    });
    // stop() has no effect before the serving loop runs.
    while (!server_->is_running() && !loopEnded_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A throwing constructor runs no destructor, so the thread must be joined here; a joinable
    // std::thread destroyed with the object would call std::terminate.
    if (loopEnded_) {
        thread_.join();
        throw std::runtime_error("fake upstream: the server did not start");
    }
}

FakeUpstream::~FakeUpstream()
{
    stop();
}

std::string FakeUpstream::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Without a joinable thread the server is already stopped (or was never started), so a second call
// does nothing.
void FakeUpstream::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the flag under the mutex means a pause() that is between testing its predicate
        // and going to sleep cannot miss the notification that follows.
        stopping_ = true;
    }
    stopped_.notify_all();
    // This runs after the waiters are woken: paused handlers then return 503, and the Endless
    // providers see stopping_ and end their streams, so the join below does not hang.
    server_->stop();
    thread_.join();
}

// Replaces any earlier answer for the same code; answer() copies it under the lock, so a change
// affects only requests that arrive later.
void FakeUpstream::setCommuneAnswer(const std::string& code, UpstreamAnswer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    communes_[code] = std::move(answer);
}

// Once forecastSet_ is set, forecast_ is sent for every forecast request until clearAnswers();
// until then a body is built per request.
void FakeUpstream::setForecastAnswer(UpstreamAnswer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    forecast_ = std::move(answer);
    forecastSet_ = true;
}

void FakeUpstream::setForecastNow(int64_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    forecastNow_ = now;
}

// Restores the default commune and forecast answers and the call-time clock; modes, the delay and
// the request counters stay as they were.
void FakeUpstream::clearAnswers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    communes_.clear();
    forecastSet_ = false;
    forecastNow_ = -1;
}

void FakeUpstream::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

// The path is matched exactly against the decoded request path without its query, and it takes
// precedence over the mode set by setMode().
void FakeUpstream::setPathMode(const std::string& path, Mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pathModes_[path] = mode;
}

void FakeUpstream::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = delay;
}

// Looks the path up with find rather than operator[], so asking about an unseen path adds no entry
// and returns 0.
int FakeUpstream::requestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = seen_.find(path);
    return found == seen_.end() ? 0 : found->second.count;
}

int FakeUpstream::totalRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

std::string FakeUpstream::lastQuery(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = seen_.find(path);
    return found == seen_.end() ? std::string() : found->second.query;
}

// parameters is a multimap: when a name repeats in the query, find returns one of its values.
std::string FakeUpstream::lastParameter(const std::string& path, const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = seen_.find(path);
    if (found == seen_.end())
        return {};
    const auto parameter = found->second.parameters.find(name);
    return parameter == found->second.parameters.end() ? std::string() : parameter->second;
}

std::string FakeUpstream::lastHeader(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // answer() stores header names in lower case, so "User-Agent" and "user-agent" find the same
    // entry.
    const auto found = headers_.find(lowerCase(name));
    return found == headers_.end() ? std::string() : found->second;
}

// False when stop() cut the wait short.
bool FakeUpstream::pause()
{
    // With a delay of 0 there is no wait at all; with a delay, the predicate ends the wait as soon
    // as stop() sets stopping_. Either way the result is false once stopping has begun.
    std::unique_lock<std::mutex> lock(mutex_);
    if (delay_.count() > 0)
        stopped_.wait_for(lock, delay_, [this] { return stopping_.load(); });
    return !stopping_;
}

// Everything shared is recorded and copied under one lock, which is then released before the delay
// and before any body is built, so setters and counters stay responsive while answers are slow.
void FakeUpstream::answer(const httplib::Request& req, httplib::Response& res)
{
    Mode mode = Mode::Normal;
    UpstreamAnswer chosen;
    bool forecastSet = false;
    int64_t now = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The query is the raw text after '?' in the target, undecoded. For example,
        // "/v1/meteofrance?latitude=45.9&timezone=GMT" gives "latitude=45.9&timezone=GMT".
        const size_t question = req.target.find('?');
        Seen& seen = seen_[req.path];
        ++seen.count;
        seen.query = question == std::string::npos ? std::string() : req.target.substr(question + 1);
        seen.parameters = req.params;
        ++total_;
        // The headers are replaced on each request, so they always describe the last request,
        // whatever its path.
        headers_.clear();
        for (const auto& [name, value] : req.headers)
            headers_.emplace(lowerCase(name), value);

        const auto pathMode = pathModes_.find(req.path);
        mode = pathMode == pathModes_.end() ? mode_ : pathMode->second;
        const std::string prefix = kCommunePrefix;
        // The code is the rest of the path after the prefix, so "/communes/74010" looks up
        // "74010". An unset code gets the generated default answer.
        if (req.path.compare(0, prefix.size(), prefix) == 0) {
            const auto commune = communes_.find(req.path.substr(prefix.size()));
            chosen = commune != communes_.end() ? commune->second
                                                : UpstreamAnswer{200, defaultCommuneAnswer(req.path.substr(prefix.size())), kJson};
        } else if (req.path == kForecastPath) {
            forecastSet = forecastSet_;
            chosen = forecast_;
            now = forecastNow_;
        } else if (req.path == kMovedPath) {
            chosen = UpstreamAnswer{200, "{\"moved\":true}", kJson};
        } else {
            chosen = UpstreamAnswer{404, "{\"code\":\"404\",\"message\":\"no such route\"}", kJson};
        }
    }

    // When stop() ends the wait, the answer is a bare 503 and nothing of the chosen answer is
    // sent.
    if (!pause()) {
        res.status = 503;
        return;
    }
    // The redirect target always answers normally, so a client that follows the 301 ends here
    // instead of being redirected in a loop.
    if (req.path == kMovedPath)
        mode = Mode::Normal;
    switch (mode) {
    case Mode::Endless:
        res.status = 200;
        // The provider is called again and again; returning false, once stopping_ is set or a
        // write fails, ends the stream. The '[' is never closed, so a JSON parser can never
        // finish.
        res.set_chunked_content_provider(kJson, [this](size_t, httplib::DataSink& sink) {
            static const std::string block = "[" + std::string(kEndlessBlock - 1, ' ');
            return !stopping_ && sink.write(block.data(), block.size());
        });
        return;
    case Mode::Huge:
        res.status = 200;
        // set_content announces the full length, so the client learns the size from the head
        // before any body byte arrives.
        res.set_content("[" + std::string(kHugeBytes - 2, ' ') + "]", kJson);
        return;
    case Mode::Redirect:
        res.status = 301;
        // The original query is carried along: "/v1/meteofrance?x=1" is sent to "/moved?x=1".
        res.set_header("Location", std::string(kMovedPath) + (req.target.find('?') == std::string::npos
                                                                ? std::string()
                                                                : req.target.substr(req.target.find('?'))));
        res.set_content("moved", "text/plain");
        return;
    case Mode::Normal:
        break;
    }
    // The default forecast is built only when no answer was set and the mode is Normal, for the
    // fixed instant if one was given and otherwise for the time of the call.
    if (req.path == kForecastPath && !forecastSet) {
        // The zone the request names, as the upstream reads it; GMT when it names none.
        const std::string zone = req.has_param("timezone") ? req.get_param_value("timezone") : "GMT";
        try {
            chosen = UpstreamAnswer{200, forecastAnswer(now >= 0 ? now : std::time(nullptr), zone).dump(), kJson};
        } catch (const std::exception&) {
            // locate_zone throws for an unknown zone name; this error body stands in for the
            // upstream's reply to such a request.
            chosen = UpstreamAnswer{400, "{\"error\":true,\"reason\":\"Invalid timezone\"}", kJson};
        }
    }
    res.status = chosen.status;
    res.set_content(chosen.body, chosen.contentType);
}

std::string defaultCommuneAnswer(const std::string& code)
{
    // ordered_json keeps the order of insertion, so the dump lists nom, code and centre in that
    // order.
    OrderedJson answer;
    OrderedJson centre;
    centre["type"] = "Point";
    if (code == "74010") {
        answer["nom"] = "Annecy";
        centre["coordinates"] = {6.1167, 45.8992};
    } else {
        // Somewhere in mainland France, the same for the same code.
        const uint32_t hash = fnv1a(code);
        // hash % 800 puts the longitude between -1.5 and 6.49, and (hash / 800) % 650 puts the
        // latitude between 43.5 and 49.99. For a hash of 123456: 256 gives 1.06, and 154 gives
        // 45.04.
        const double longitude = -1.5 + static_cast<double>(hash % 800) / 100.0;
        const double latitude = 43.5 + static_cast<double>((hash / 800) % 650) / 100.0;
        answer["nom"] = "Commune " + code;
        centre["coordinates"] = {longitude, latitude};
    }
    answer["code"] = code;
    answer["centre"] = centre;
    return answer.dump();
}

Json forecastAnswer(int64_t now, const std::string& zone)
{
    // As the upstream does: one offset, the one in force at now, cuts the days and labels the whole
    // answer; the series start at now's local midnight by that offset and step in true hours.
    const date::time_zone* tz = date::locate_zone(zone); // throws for an unknown zone
    // get_info gives the offset and the abbreviation in force at now; both are then used for all
    // 72 hours.
    const date::sys_info info = tz->get_info(date::sys_seconds(std::chrono::seconds(now)));
    const int64_t offset = info.offset.count();
    // Rounds down to a day in local time, then goes back to UTC. For now = 90000 and offset 3600:
    // 93600 / 86400 = 1, 1 * 86400 = 86400, and 86400 - 3600 = 82800.
    const int64_t firstDay = ((now + offset) / 86400) * 86400 - offset;
    constexpr int kDays = 3;
    constexpr double kPi = 3.14159265358979323846;

    Json times = Json::array(), temperature = Json::array(), code = Json::array(), windSpeed = Json::array(),
         windDirection = Json::array();
    Json dayTimes = Json::array(), dayCode = Json::array(), dayMax = Json::array(), dayMin = Json::array(),
         sunrise = Json::array(), sunset = Json::array();
    for (int d = 0; d < kDays; ++d) {
        const int64_t dayStart = firstDay + d * 86400;
        // The starting values lie outside any temperature the formula yields, so the first hour
        // sets both.
        double highest = -100, lowest = 100;
        for (int hour = 0; hour < 24; ++hour) {
            const int i = d * 24 + hour;
            // The sine peaks at hour 15 and is lowest at hour 3; each day adds 1.5, and i % 5 adds
            // up to 1.2. For example, d = 0, hour = 15 (i = 15) gives 2 + 5 + 0 = 7.0.
            const double t = oneDecimal(2.0 + 1.5 * d + 5.0 * std::sin(2 * kPi * (hour - 9) / 24.0) + 0.3 * (i % 5));
            highest = std::max(highest, t);
            lowest = std::min(lowest, t);
            times.push_back(dayStart + hour * 3600);
            temperature.push_back(t);
            // The code changes every three hours and shifts by one slot per day. For example, i =
            // 30 and d = 1 give index 11, which is 95.
            code.push_back(kWeatherCodes[static_cast<size_t>(i / 3 + d) % kWeatherCodes.size()]);
            // For example, i = 5 gives 4 + 35 % 29 = 10, plus 0.5 because i is odd, so 10.5.
            windSpeed.push_back(oneDecimal(4.0 + (i * 7) % 29 + 0.5 * (i % 2)));
            windDirection.push_back((i * 41 + 15) % 360);
        }
        dayTimes.push_back(dayStart);
        // The daily codes take indices 2, 7 and 12, which hold 2, 63 and 3.
        dayCode.push_back(kWeatherCodes[static_cast<size_t>(d * 5 + 2) % kWeatherCodes.size()]);
        dayMax.push_back(highest);
        dayMin.push_back(lowest);
        // (8 * 60 + 20 + d) minutes is 500 + d minutes past the local midnight, turned into
        // seconds.
        sunrise.push_back(dayStart + (8 * 60 + 20 + d) * 60);
        sunset.push_back(dayStart + (16 * 60 + 50 + d) * 60);
    }

    Json answer;
    answer["latitude"] = 45.9;
    answer["longitude"] = 6.12;
    answer["generationtime_ms"] = 0.05;
    answer["utc_offset_seconds"] = offset;
    answer["timezone"] = zone;
    answer["timezone_abbreviation"] = info.abbrev;
    answer["elevation"] = 448.0;
    answer["hourly_units"] = {{"time", "unixtime"},
                              {"temperature_2m", "°C"},
                              {"weather_code", "wmo code"},
                              {"wind_speed_10m", "km/h"},
                              {"wind_direction_10m", "°"}};
    answer["hourly"] = {{"time", times},
                        {"temperature_2m", temperature},
                        {"weather_code", code},
                        {"wind_speed_10m", windSpeed},
                        {"wind_direction_10m", windDirection}};
    answer["daily_units"] = {{"time", "unixtime"},
                             {"weather_code", "wmo code"},
                             {"temperature_2m_max", "°C"},
                             {"temperature_2m_min", "°C"},
                             {"sunrise", "unixtime"},
                             {"sunset", "unixtime"}};
    answer["daily"] = {{"time", dayTimes},
                       {"weather_code", dayCode},
                       {"temperature_2m_max", dayMax},
                       {"temperature_2m_min", dayMin},
                       {"sunrise", sunrise},
                       {"sunset", sunset}};
    return answer;
}

RawConnection::RawConnection(uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The destructor does not run when the constructor throws, so a socket that was created but
    // failed to connect is closed here.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
}

RawConnection::~RawConnection()
{
    close(fd_);
}

bool RawConnection::send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, returned as false, instead of a
        // SIGPIPE that would end the test process. An interrupted call is retried, and partial
        // sends are continued.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string RawConnection::readUntil(const std::string& marker, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The marker is searched in everything received on the connection, not only in new data, so a
    // marker that has already arrived returns at once.
    while (!peerClosed_ && (marker.empty() || received_.find(marker) == std::string::npos)) {
        // The time left is computed again on each pass, so the waits in poll never add up to more
        // than the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd watched{fd_, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[16384];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            peerClosed_ = true; // orderly close or reset
            break;
        }
        received_.append(buffer, static_cast<size_t>(n));
    }
    return received_;
}

RawReply parseReply(const std::string& bytes)
{
    RawReply reply;
    const size_t headEnd = bytes.find("\r\n\r\n");
    // Only a status line starting "HTTP/1.1 " with a complete head is parsed; anything else comes
    // back with complete false and status 0.
    if (headEnd == std::string::npos || bytes.compare(0, 9, "HTTP/1.1 ") != 0 || bytes.size() < 12)
        return reply;
    reply.status = std::atoi(bytes.substr(9, 3).c_str());
    // Header lines start after the first CRLF, which ends the status line.
    size_t line = bytes.find("\r\n") + 2;
    while (line < headEnd) {
        const size_t end = bytes.find("\r\n", line);
        const size_t colon = bytes.find(':', line);
        // Lines without a colon are skipped. Leading spaces of a value are trimmed, trailing ones
        // are not, and a repeated name keeps its last value.
        if (colon != std::string::npos && colon < end) {
            const std::string name = lowerCase(bytes.substr(line, colon - line));
            size_t value = colon + 1;
            while (value < end && bytes[value] == ' ')
                ++value;
            reply.headers[name] = bytes.substr(value, end - value);
        }
        line = end + 2;
    }
    // The body is everything after the blank line, whatever Content-Length says; callers compare
    // the two themselves.
    reply.body = bytes.substr(headEnd + 4);
    reply.complete = true;
    return reply;
}

bool RawConnection::readOnce(std::chrono::milliseconds timeout)
{
    for (;;) {
        pollfd watched{fd_, POLLIN, 0};
        // A negative time-out is clamped to 0, which makes poll a mere check without waiting.
        const int ready = poll(&watched, 1, static_cast<int>(std::max<int64_t>(0, timeout.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[16384];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            peerClosed_ = true;
            return false;
        }
        received_.append(buffer, static_cast<size_t>(n));
        return true;
    }
}

// taken_ marks where the next answer starts, so answers that come back to back on one connection
// are handed out one per call.
std::string RawConnection::readAnswer(std::chrono::milliseconds timeout, bool head)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    std::size_t headEnd = std::string::npos;
    while ((headEnd = received_.find("\r\n\r\n", taken_)) == std::string::npos && !peerClosed_ && left().count() > 0)
        readOnce(left());
    // Without a complete head, whatever did arrive is returned and counted as taken, so the next
    // call starts after it.
    if (headEnd == std::string::npos) {
        std::string partial = received_.substr(taken_);
        taken_ = received_.size();
        return partial;
    }
    std::size_t length = 0;
    // Only the head is parsed, to find Content-Length. When it is missing, or the request was a
    // HEAD, no body is waited for, and any body bytes stay in received_ for the next call.
    const RawReply headOnly = parseReply(received_.substr(taken_, headEnd + 4 - taken_));
    const auto declared = headOnly.headers.find("content-length");
    if (!head && declared != headOnly.headers.end())
        length = static_cast<std::size_t>(std::atoll(declared->second.c_str()));
    const std::size_t end = headEnd + 4 + length;
    while (received_.size() < end && !peerClosed_ && left().count() > 0)
        readOnce(left());
    // When the peer closed or time ran out first, the answer stops at what arrived and is shorter
    // than the end that was computed.
    const std::size_t stop = std::min(end, received_.size());
    std::string answer = received_.substr(taken_, stop - taken_);
    taken_ = stop;
    return answer;
}

RawReply rawExchange(uint16_t port, const std::string& bytes, std::chrono::milliseconds timeout)
{
    RawConnection connection(port);
    connection.send(bytes); // the server may answer and close before taking it all
    // A HEAD answer announces a body it never sends, so the method is read from the request bytes.
    const bool head = bytes.compare(0, 5, "HEAD ") == 0;
    const std::string received = connection.readAnswer(timeout, head);
    RawReply reply = parseReply(received);
    const auto declared = reply.headers.find("content-length");
    // An answer with a Content-Length is whole when the body matches it exactly; one without
    // counts as whole only once the peer has closed.
    const bool whole = head || (declared != reply.headers.end()
                                    ? reply.body.size() == static_cast<std::size_t>(std::atoll(declared->second.c_str()))
                                    : connection.peerClosed());
    reply.complete = reply.complete && whole;
    return reply;
}

} // namespace testsupport

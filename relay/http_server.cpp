// The relay's HTTP front on GNU libmicrohttpd: routes, connection limits, waits without a thread, the shape of every answer.
#include "relay/http_server.h"

#include "common/core/errno_text.h"
#include "common/program_info.h"
#include "relay/core/byte_range.h"
#include "relay/core/log_text.h"
#include "relay/core/metrics_text.h"
#include "relay/core/relay_options.h"
#include "relay/core/request_target.h"
#include "relay/source_metrics.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace relay {

namespace {

const char kRefusalType[] = "text/plain; charset=us-ascii";
// Connections waiting for accept(): a burst of clients must not overflow it into retries.
constexpr int kListenBacklog = 1024;
// The library's messages at most this many a second; a flood of refused clients must not flood the log.
constexpr int kLibraryLinesPerSecond = 10;
// No request the relay serves has a body; should the library read one on, past this the connection is dropped.
constexpr std::size_t kMostBodyBytes = 8 * 1024;
// How long stop() lets the answers under way go out before closing their connections.
constexpr auto kDrainTime = std::chrono::seconds(2);

int64_t asFigure(uint64_t count)
{
    return count > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(count);
}

bool hasBody(MHD_Connection* connection)
{
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr ||
           (length != nullptr && std::string(length) != "0");
}

// An address as a key of the per-address count: its family and bytes, without the port.
std::string addressKey(const sockaddr* address)
{
    if (address == nullptr)
        return std::string();
    if (address->sa_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(*address);
        return std::string("4") + std::string(reinterpret_cast<const char*>(&in.sin_addr), sizeof in.sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(*address);
        return std::string("6") + std::string(reinterpret_cast<const char*>(&in6.sin6_addr), sizeof in6.sin6_addr);
    }
    return std::string(1, static_cast<char>(address->sa_family));
}

// What a page request waits with: the service's answer, and whether its connection sleeps.
struct Waiting {
    std::mutex mutex;
    bool suspended = false;
    std::optional<Answer> answer;
};

// One request, made when its line arrives and gone when it ends.
struct Request {
    std::string target; // as sent, before any decoding
    std::shared_ptr<Waiting> waiting;
    bool seen = false;
    bool answered = false;
    std::size_t bodyBytes = 0;
};

} // namespace

struct HttpServer::Impl {
    RelayService& service;
    StatsSource stats;
    LogLine log;
    ServerLimits limits;
    const std::string serverName = std::string("cirrane-relais/") + RelayVersion;

    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;

    mutable std::mutex mutex; // the figures below
    std::map<int, uint64_t> byStatus;
    std::unordered_map<std::string, unsigned> openByAddress;
    uint64_t refusedByAddress = 0;
    uint64_t endedByTimeout = 0;
    int64_t suspendedNow = 0;
    int64_t requestsUnderWay = 0;
    std::condition_variable quiet; // a suspended request resumed, or a request ended

    std::mutex logMutex;
    std::chrono::steady_clock::time_point logSecond;
    int logLinesThisSecond = 0;
    uint64_t logLinesLeftOut = 0;

    Impl(RelayService& s, StatsSource st, LogLine l, ServerLimits li)
        : service(s), stats(std::move(st)), log(std::move(l)), limits(li)
    {
    }

    void say(const std::string& line) const
    {
        if (log)
            log(line);
    }

    // ---- The library's callbacks ------------------------------------------------------------

    static MHD_Result acceptPolicy(void* cls, const sockaddr* address, socklen_t)
    {
        Impl& self = *static_cast<Impl*>(cls);
        std::lock_guard<std::mutex> lock(self.mutex);
        unsigned& open = self.openByAddress[addressKey(address)];
        if (open >= self.limits.connectionsPerAddress) {
            ++self.refusedByAddress;
            return MHD_NO;
        }
        ++open;
        return MHD_YES;
    }

    static void connectionNotice(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
    {
        if (code != MHD_CONNECTION_NOTIFY_CLOSED)
            return;
        Impl& self = *static_cast<Impl*>(cls);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        const std::string key = addressKey(info != nullptr ? info->client_addr : nullptr);
        std::lock_guard<std::mutex> lock(self.mutex);
        const auto found = self.openByAddress.find(key);
        if (found != self.openByAddress.end() && --found->second == 0)
            self.openByAddress.erase(found);
    }

    // Sees the target as sent, before the library decodes it (and would cut it at a %00).
    static void* requestStarts(void* cls, const char* uri, MHD_Connection*)
    {
        Impl& self = *static_cast<Impl*>(cls);
        {
            std::lock_guard<std::mutex> lock(self.mutex);
            ++self.requestsUnderWay;
        }
        auto* request = new Request;
        request->target = uri != nullptr ? uri : "";
        return request;
    }

    static void requestEnds(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode code)
    {
        Impl& self = *static_cast<Impl*>(cls);
        delete static_cast<Request*>(*context);
        *context = nullptr;
        std::lock_guard<std::mutex> lock(self.mutex);
        --self.requestsUnderWay;
        if (code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED)
            ++self.endedByTimeout;
        // Under the lock: once it is let go, stop() may see the count it waits for, return, and
        // the server (this condition variable with it) be gone.
        self.quiet.notify_all();
    }

    static void libraryMessage(void* cls, const char* format, va_list arguments)
    {
        Impl& self = *static_cast<Impl*>(cls);
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::string_view trimmed = text;
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
            trimmed.remove_suffix(1);
        // The library quotes what clients sent; any control byte in it could forge a line.
        std::string line = logSafe(trimmed);
        std::lock_guard<std::mutex> lock(self.logMutex);
        const auto now = std::chrono::steady_clock::now();
        if (now - self.logSecond >= std::chrono::seconds(1)) {
            self.logSecond = now;
            self.logLinesThisSecond = 0;
        }
        if (++self.logLinesThisSecond > kLibraryLinesPerSecond) {
            ++self.logLinesLeftOut;
            return;
        }
        if (self.logLinesLeftOut > 0) {
            line += " (" + std::to_string(self.logLinesLeftOut) + " earlier messages of the HTTP library left out)";
            self.logLinesLeftOut = 0;
        }
        self.say("http: " + line);
    }

    static MHD_Result handle(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                             const char*, size_t* uploadSize, void** context)
    {
        Impl& self = *static_cast<Impl*>(cls);
        auto* request = static_cast<Request*>(*context);
        if (request == nullptr) {
            // Every request passes requestStarts first; this is only a guard.
            request = static_cast<Request*>(requestStarts(cls, "", connection));
            *context = request;
        }
        // The first call only announces the request, as answering in it closes the connection
        // after the answer; that is what a request with a body gets, so its body is never read,
        // let alone taken for a request.
        if (!request->seen) {
            request->seen = true;
            if (!hasBody(connection))
                return MHD_YES;
        }
        if (*uploadSize > 0) {
            request->bodyBytes += *uploadSize;
            *uploadSize = 0;
            return request->bodyBytes > kMostBodyBytes ? MHD_NO : MHD_YES;
        }
        if (request->answered)
            return MHD_YES;
        try {
            if (request->waiting) {
                // Back from a wait: the answer came.
                std::optional<Answer> answer;
                {
                    std::lock_guard<std::mutex> lock(request->waiting->mutex);
                    answer = request->waiting->answer;
                }
                if (!answer)
                    return MHD_YES;
                return self.send(connection, *request, *answer);
            }
            return self.route(connection, *request, method != nullptr ? method : "");
        } catch (const std::exception& e) {
            self.say("request failed: " + logSafe(e.what()));
        } catch (...) {
            self.say("request failed");
        }
        return request->answered ? MHD_YES : self.refuse(connection, *request, 500, "internal error");
    }

    // ---- Answers ----------------------------------------------------------------------------

    MHD_Result route(MHD_Connection* connection, Request& request, const std::string& method)
    {
        if (method != "GET" && method != "HEAD")
            return refuse(connection, request, 405, "method not allowed");
        const Route route = routeOf(request.target);
        switch (route.kind) {
        case Route::Kind::Page:
            return page(connection, request, route.value);
        case Route::Kind::Picture:
            return send(connection, request, service.picture(route.value));
        case Route::Kind::Metrics: {
            Answer answer;
            answer.contentType = kMetricsContentType;
            answer.body = prometheusText(metricFamilies());
            return send(connection, request, answer);
        }
        case Route::Kind::NotFound:
            break;
        }
        return refuse(connection, request, 404, route.value);
    }

    // Answered at once when the service can; else the connection sleeps until its answer comes.
    MHD_Result page(MHD_Connection* connection, Request& request, const std::string& lieuId)
    {
        auto waiting = std::make_shared<Waiting>();
        request.waiting = waiting;
        service.page(lieuId, [this, connection, waiting](Answer answer) {
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(waiting->mutex);
                waiting->answer = std::move(answer);
                // Resuming a connection that is not suspended is undefined: only the one that slept.
                if (waiting->suspended) {
                    waiting->suspended = false;
                    MHD_resume_connection(connection);
                    wake = true;
                }
            }
            if (wake) {
                std::lock_guard<std::mutex> lock(mutex);
                --suspendedNow;
                quiet.notify_all(); // under the lock, as in requestEnds
            }
        });
        std::unique_lock<std::mutex> lock(waiting->mutex);
        if (waiting->answer) {
            const Answer answer = *waiting->answer;
            lock.unlock();
            return send(connection, request, answer);
        }
        MHD_suspend_connection(connection);
        waiting->suspended = true;
        std::lock_guard<std::mutex> counts(mutex);
        ++suspendedNow;
        return MHD_YES;
    }

    MHD_Result refuse(MHD_Connection* connection, Request& request, int status, const std::string& reason)
    {
        Answer answer;
        answer.status = status;
        answer.contentType = kRefusalType;
        answer.body = reason + "\n";
        return send(connection, request, answer);
    }

    MHD_Result send(MHD_Connection* connection, Request& request, const Answer& answer)
    {
        int status = answer.status;
        std::string contentRange;
        std::string_view body = answer.body;
        if (status == 200) {
            const char* range = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
            if (range != nullptr) {
                if (const std::optional<ByteRange> part = singleByteRange(range, body.size())) {
                    status = 206;
                    contentRange = "bytes " + std::to_string(part->first) + "-" + std::to_string(part->last) + "/" +
                                   std::to_string(body.size());
                    body = body.substr(part->first, part->last - part->first + 1);
                }
            }
        }
        MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr)
            return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_SERVER, serverName.c_str());
        if (!answer.contentType.empty())
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
        if (answer.maxAge >= 0)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL,
                                    ("public, max-age=" + std::to_string(answer.maxAge)).c_str());
        else
            MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
        if (answer.retryAfter >= 0)
            MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.retryAfter).c_str());
        if (status == 405)
            MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        if (!contentRange.empty())
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, contentRange.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
        MHD_destroy_response(response);
        request.answered = true;
        std::lock_guard<std::mutex> lock(mutex);
        ++byStatus[status];
        return queued;
    }

    std::vector<MetricFamily> metricFamilies() const
    {
        const ServiceStats figures = stats ? stats() : ServiceStats();
        int64_t open = 0;
        if (daemon != nullptr) {
            if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS))
                open = static_cast<int64_t>(info->num_connections);
        }
        std::lock_guard<std::mutex> lock(mutex);
        using Type = MetricFamily::Type;
        MetricFamily answered{"cirrane_relais_requests_total", "Requests answered, by HTTP status.", Type::Counter, {}};
        for (const auto& [status, count] : byStatus)
            answered.samples.push_back({{{"status", std::to_string(status)}}, asFigure(count)});

        MetricFamily calls{"cirrane_relais_upstream_calls_total",
                           "Calls to the upstream services, by host (forecast or geo) and outcome.", Type::Counter, {}};
        MetricFamily resting{"cirrane_relais_upstream_resting_until_seconds",
                             "Until when (Unix time) the relay leaves an upstream host alone after its failures; "
                             "0 when it does not.",
                             Type::Gauge, {}};
        for (const UpstreamStats& upstream : figures.upstreams) {
            for (const auto& [outcome, count] : upstream.calls)
                calls.samples.push_back({{{"host", upstream.host}, {"outcome", outcome}}, asFigure(count)});
            resting.samples.push_back({{{"host", upstream.host}}, upstream.restingUntil});
        }
        std::vector<MetricFamily> families = {
            answered,
            calls,
            resting,
            {"cirrane_relais_daily_budget_left", "Forecast calls left in today's budget (days in UTC).", Type::Gauge,
             {{{}, figures.budgetLeftToday}}},
            {"cirrane_relais_daily_budget_used",
             "Forecast calls made today (days in UTC) by the relays sharing the cache folder.", Type::Gauge,
             {{{}, figures.budgetUsedToday}}},
            {"cirrane_relais_places_cached", "Places whose page the relay keeps.", Type::Gauge,
             {{{}, asFigure(figures.placesCached)}}},
            {"cirrane_relais_pages_served_stale_total",
             "Pages served older than their freshness, while the upstream was slow, failing or resting.",
             Type::Counter, {{{}, asFigure(figures.pagesServedStale)}}},
            {"cirrane_relais_open_connections", "Client connections open now.", Type::Gauge, {{{}, open}}},
            {"cirrane_relais_connections_refused_per_address_total",
             "Connections closed unanswered because their address had as many open as it may.", Type::Counter,
             {{{}, asFigure(refusedByAddress)}}},
            {"cirrane_relais_requests_timed_out_total",
             "Requests whose connection was closed after staying silent past the idle time-out.", Type::Counter,
             {{{}, asFigure(endedByTimeout)}}},
            {"cirrane_relais_requests_waiting", "Page requests waiting on an upstream now, holding no thread.",
             Type::Gauge, {{{}, suspendedNow}}},
        };
        const std::vector<MetricFamily> sources = sourceFamilies(figures);
        families.insert(families.end(), sources.begin(), sources.end());
        return families;
    }

    // ---- Starting and stopping --------------------------------------------------------------

    bool start(int fd, bool ipv6, std::string& error)
    {
        const int flags = fcntl(fd, F_GETFL);
        // Several threads accept from one socket: one that finds the queue empty must not block.
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            error = errnoText(errno);
            return false;
        }
        unsigned threads = limits.threads;
        if (threads == 0)
            threads = std::max(1u, std::thread::hardware_concurrency());
        // poll, not epoll: with a pool of epoll threads, quiescing and each thread take the listening
        // socket out of their epoll sets unguarded, and whichever comes second aborts the process
        // (libmicrohttpd 0.9.75 to 1.0.1). A poll thread only hears of the quiesce through its
        // inter-thread channel and stops looking at the socket. The price: each wake of a thread
        // builds and scans a poll set of all its connections.
        unsigned options = MHD_USE_POLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
        if (ipv6)
            options |= MHD_USE_IPv6;
        daemon = MHD_start_daemon(
            options, 0, &Impl::acceptPolicy, this, &Impl::handle, this, MHD_OPTION_EXTERNAL_LOGGER,
            &Impl::libraryMessage, this, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, threads,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connectionMemoryBytes, MHD_OPTION_CONNECTION_TIMEOUT,
            limits.idleSeconds, MHD_OPTION_CONNECTION_LIMIT, limits.connections, MHD_OPTION_URI_LOG_CALLBACK,
            &Impl::requestStarts, this, MHD_OPTION_NOTIFY_COMPLETED, &Impl::requestEnds, this,
            MHD_OPTION_NOTIFY_CONNECTION, &Impl::connectionNotice, this, MHD_OPTION_END);
        if (daemon == nullptr) {
            error = "the HTTP library did not start (see its message above)";
            return false;
        }
        listenFd = fd;
        return true;
    }

    void stop()
    {
        if (daemon == nullptr)
            return;
        // The listening socket stays open (the library may still look at it) until the daemon is gone.
        MHD_quiesce_daemon(daemon);
        service.endWaits();
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Every waiting request was answered just now; the library aborts on a sleeping one.
            quiet.wait(lock, [this] { return suspendedNow == 0; });
            quiet.wait_for(lock, kDrainTime, [this] { return requestsUnderWay == 0; });
        }
        MHD_stop_daemon(daemon);
        daemon = nullptr;
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
    }
};

HttpServer::HttpServer(RelayService& service, StatsSource stats, LogLine log, ServerLimits limits)
    : impl_(std::make_unique<Impl>(service, std::move(stats), std::move(log), limits))
{
}

HttpServer::~HttpServer()
{
    impl_->stop();
}

void HttpServer::stop()
{
    impl_->stop();
}

int HttpServer::listen(const std::string& host, int port, std::string& error)
{
    if (port < 0 || port > 65535) {
        error = "port out of range";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int looked = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (looked != 0 || found == nullptr) {
        error = looked == EAI_SYSTEM ? errnoText(errno) : gai_strerror(looked);
        return -1;
    }
    const addrinfo first = *found;
    sockaddr_storage address{};
    std::memcpy(&address, first.ai_addr, std::min<std::size_t>(first.ai_addrlen, sizeof address));
    const socklen_t length = first.ai_addrlen;
    freeaddrinfo(found);

    const int fd = ::socket(first.ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errnoText(errno);
        return -1;
    }
    // A quick restart may bind again; SO_REUSEPORT is left out so that a second relay cannot
    // share the port silently.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (first.ai_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, kListenBacklog) != 0) {
        error = errnoText(errno);
        ::close(fd);
        return -1;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
    const int bound = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port)
                                                  : ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    if (!impl_->start(fd, first.ai_family == AF_INET6, error)) {
        ::close(fd);
        return -1;
    }
    return bound;
}

std::string HttpServer::adopt(int fd, std::string& error)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        error = errnoText(errno);
        return {};
    }
    char host[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (local.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(local);
        inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
        port = ntohs(address.sin_port);
    } else if (local.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(local);
        inet_ntop(AF_INET6, &address.sin6_addr, host, sizeof host);
        port = ntohs(address.sin6_port);
    } else {
        error = "not an internet socket";
        return {};
    }
    if (!impl_->start(fd, local.ss_family == AF_INET6, error))
        return {};
    return hostAndPort(host, port);
}

} // namespace relay

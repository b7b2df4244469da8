// The relay's HTTP front on cpp-httplib: routes, bounds and the shape of every answer.
#include "relay/http_server.h"

#include "common/core/errno_text.h"
#include "common/program_info.h"
#include "relay/core/metrics_text.h"
#include "relay/core/page_writer.h"
#include "relay/core/relay_options.h"
#include "relay/core/weather_pictures.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace relay {

namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

// An idle or slow client holds a worker at most this long per read or write.
constexpr time_t kIoSeconds = 5;
// The viewer never sends a body; the library's own limits (8 KiB request line, 8 KiB per header
// line) are compiled into it.
constexpr std::size_t kMaxBodyBytes = 8 * 1024;

std::string pagePathOnly()
{
    const std::string prefix = kPagePathPrefix;
    return prefix.substr(0, prefix.find('?'));
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

const std::string kMetricsPath = "/metrics";

// The library cuts whatever answer it sends to the request's ranges, and calls it 206 only when
// the handler left the status unset. Only a whole 200 may be cut, and only to a range the library
// describes right: this version's Content-Range repeats an asked end that lies past the body. So
// one range inside the body gives a 206; any other Range is ignored and the answer goes out whole,
// as HTTP allows a server to do.
bool answersPartially(const httplib::Ranges& ranges, std::size_t size)
{
    if (ranges.size() != 1 || size == 0)
        return false;
    const auto [first, last] = ranges[0];
    const auto length = static_cast<ssize_t>(size);
    if (first < 0)
        return last > 0; // the last `last` bytes, all of them when there are fewer
    return first < length && last < length;
}

// The request the handlers see is the library's own object, not a constant one: emptying its
// ranges is the one way to keep the library from cutting an answer.
void keepWhole(const Request& req)
{
    const_cast<Request&>(req).ranges.clear();
}

void refuse(const Request& req, Response& res, int status, const std::string& reason)
{
    keepWhole(req);
    res.status = status;
    res.set_content(reason + "\n", "text/plain; charset=us-ascii");
    res.set_header("Cache-Control", "no-store");
}

void send(const Request& req, Response& res, const Answer& answer)
{
    res.body = answer.body;
    if (!answer.contentType.empty())
        res.set_header("Content-Type", answer.contentType);
    if (answer.maxAge >= 0)
        res.set_header("Cache-Control", "public, max-age=" + std::to_string(answer.maxAge));
    else if (answer.status >= 400)
        res.set_header("Cache-Control", "no-store");
    if (answer.retryAfter >= 0)
        res.set_header("Retry-After", std::to_string(answer.retryAfter));
    if (answer.status == 200 && answersPartially(req.ranges, res.body.size()))
        return; // the library answers 206 with the range and its Content-Range
    keepWhole(req);
    res.status = answer.status;
}

// The answers sent so far by status, counted as they leave.
class RequestCounts {
public:
    void count(int status)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++byStatus_[status];
    }
    std::map<int, uint64_t> byStatus() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return byStatus_;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, uint64_t> byStatus_;
};

int64_t asFigure(uint64_t count)
{
    return count > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(count);
}

std::vector<MetricFamily> metricFamilies(const std::map<int, uint64_t>& requests, const ServiceStats& stats)
{
    using Type = MetricFamily::Type;
    MetricFamily answered{"cirrane_relais_requests_total", "Requests answered, by HTTP status.", Type::Counter, {}};
    for (const auto& [status, count] : requests)
        answered.samples.push_back({{{"status", std::to_string(status)}}, asFigure(count)});

    MetricFamily calls{"cirrane_relais_upstream_calls_total",
                       "Calls to the upstream services, by host (forecast or geo) and outcome.", Type::Counter, {}};
    MetricFamily resting{"cirrane_relais_upstream_resting_until_seconds",
                         "Until when (Unix time) the relay leaves an upstream host alone after its failures; "
                         "0 when it does not.",
                         Type::Gauge, {}};
    for (const UpstreamStats& upstream : stats.upstreams) {
        for (const auto& [outcome, count] : upstream.calls)
            calls.samples.push_back({{{"host", upstream.host}, {"outcome", outcome}}, asFigure(count)});
        resting.samples.push_back({{{"host", upstream.host}}, upstream.restingUntil});
    }
    return {
        answered,
        calls,
        resting,
        {"cirrane_relais_daily_budget_left", "Forecast calls left in today's budget (days in UTC).", Type::Gauge,
         {{{}, stats.budgetLeftToday}}},
        {"cirrane_relais_daily_budget_used", "Forecast calls made today (days in UTC) by the relays sharing the cache folder.",
         Type::Gauge, {{{}, stats.budgetUsedToday}}},
        {"cirrane_relais_places_cached", "Places whose page the relay keeps.", Type::Gauge,
         {{{}, asFigure(stats.placesCached)}}},
        {"cirrane_relais_pages_served_stale_total",
         "Pages served older than their freshness, while the upstream was slow, failing or resting.", Type::Counter,
         {{{}, asFigure(stats.pagesServedStale)}}},
    };
}

// What the library answers by itself (an unreadable or oversized request) gets a reason too.
std::string libraryReason(int status)
{
    switch (status) {
    case 400: return "bad request";
    case 413: return "request body too large";
    case 414: return "request line too long";
    default: return "request refused";
    }
}

// The library listens with a backlog of 5, compiled in: a burst of clients overflows the accept
// queue, the kernel drops their handshakes and each one retries a second later. Listening again on
// the bound socket only enlarges the queue. The socket is a protected member; a derived class may
// name it, and hand the server one made elsewhere.
constexpr int kListenBacklog = 128;

struct ListeningSocket : httplib::Server {
    static socket_t of(httplib::Server& server) { return (server.*(&ListeningSocket::svr_sock_)).load(); }
    static void adopt(httplib::Server& server, socket_t fd) { (server.*(&ListeningSocket::svr_sock_)).store(fd); }
};

// A request's path in a log line: control bytes (a decoded %0A) would split or forge lines.
std::string printable(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

void configureConnections(httplib::Server& server)
{
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerWorkers); };
    server.set_read_timeout(kIoSeconds, 0);
    server.set_write_timeout(kIoSeconds, 0);
    server.set_keep_alive_timeout(kIoSeconds);
    // One request per connection. This build of the library reads ahead into a per-request
    // buffer, so a pipelined second request is lost, and a body it does not read (every body
    // here, as all requests are answered before routing) would be taken as the next request.
    // Closing after each answer rules both out; the viewer opens a connection per request anyway.
    server.set_keep_alive_max_count(1);
    server.set_payload_max_length(kMaxBodyBytes);
    // The library's default sets SO_REUSEPORT, which would let a second relay share the port
    // silently; SO_REUSEADDR alone still allows a quick restart.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

void configureServer(httplib::Server& server, RelayService& service, StatsSource stats, LogLine log)
{
    configureConnections(server);
    const std::string pagePath = pagePathOnly();
    const std::string picturePrefix = std::string("/") + kPictureFolder;
    const auto counts = std::make_shared<RequestCounts>();

    // Everything is answered here, before the library's routing, so no request reaches a
    // default handler (static files, bodies read into memory).
    httplib::Server::HandlerWithResponse route = [&service, stats, counts, pagePath,
                                                  picturePrefix](const Request& req, Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            refuse(req, res, 405, "method not allowed");
            res.set_header("Allow", "GET, HEAD");
            return Handled::Handled;
        }
        // req.path and the query values arrive percent-decoded; the service validates them.
        if (req.path == pagePath) {
            if (req.params.count("LIEUID") != 1)
                refuse(req, res, 404, "no such page: one LIEUID expected");
            else
                send(req, res, service.page(req.params.find("LIEUID")->second));
        } else if (startsWith(req.path, picturePrefix)) {
            const std::string name = req.path.substr(picturePrefix.size());
            if (name.empty() || name.find('/') != std::string::npos)
                refuse(req, res, 404, "no such picture");
            else
                send(req, res, service.picture(name));
        } else if (req.path == kMetricsPath) {
            keepWhole(req);
            res.status = 200;
            res.set_content(prometheusText(metricFamilies(counts->byStatus(), stats())), kMetricsContentType);
            res.set_header("Cache-Control", "no-store");
        } else {
            refuse(req, res, 404, "no such page");
        }
        return Handled::Handled;
    };
    server.set_pre_routing_handler(route);

    httplib::Server::HandlerWithResponse onError = [route](const Request& req, Response& res) {
        if (!res.body.empty())
            return Handled::Unhandled;
        // A Range the library cannot read (another unit, a malformed list) stops it before the
        // routes with a 416; HTTP has such a header ignored, so the request is answered whole.
        if (res.status == 416) {
            keepWhole(req);
            return route(req, res);
        }
        refuse(req, res, res.status, libraryReason(res.status));
        return Handled::Handled;
    };
    server.set_error_handler(std::move(onError));

    server.set_exception_handler([log](const Request& req, Response& res, std::exception_ptr error) {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        if (log)
            log("request " + printable(req.path) + " failed: " + printable(what));
        refuse(req, res, 500, "internal error");
    });

    // Last look at every answer, the library's own included, just before it is written.
    const std::string serverName = std::string("cirrane-relais/") + RelayVersion;
    server.set_post_routing_handler([counts, serverName](const Request&, Response& res) {
        res.set_header("Server", serverName);
        if (res.status == 416 && res.get_header_value("Cache-Control") != "no-store") {
            res.headers.erase("Cache-Control");
            res.set_header("Cache-Control", "no-store");
        }
        counts->count(res.status);
    });
}

int bindListener(httplib::Server& server, const std::string& host, int port, std::string& error)
{
    if (port < 0 || port > 65535) {
        error = "port out of range";
        return -1;
    }
    errno = 0;
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        // The library keeps the failing call's errno, at least on Linux.
        const int cause = errno;
        error = cause != 0 ? errnoText(cause) : "address not available";
        return -1;
    }
    ::listen(ListeningSocket::of(server), kListenBacklog);
    return bound;
}

std::string adoptListener(httplib::Server& server, int fd, std::string& error)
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
    // The library's loop blocks in accept(); on a non-blocking socket (NonBlocking=yes in a unit)
    // the first empty accept would end it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) != 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        error = errnoText(errno);
        return {};
    }
    ListeningSocket::adopt(server, fd);
    return hostAndPort(host, port);
}

} // namespace relay

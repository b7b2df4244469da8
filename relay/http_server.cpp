// The relay's HTTP front on cpp-httplib: routes, bounds and the shape of every answer.
#include "relay/http_server.h"

#include "common/core/errno_text.h"
#include "relay/core/page_writer.h"
#include "relay/core/relay_options.h"
#include "relay/core/weather_pictures.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <exception>

namespace relay {

namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

// Enough for a page and its five pictures from a few viewers at once; a cache or CDN in front
// takes the crowd.
constexpr std::size_t kWorkerThreads = 16;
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

void refuse(Response& res, int status, const std::string& reason)
{
    res.status = status;
    res.set_content(reason + "\n", "text/plain; charset=us-ascii");
    res.set_header("Cache-Control", "no-store");
}

void send(Response& res, const Answer& answer)
{
    res.status = answer.status;
    res.body = answer.body;
    if (!answer.contentType.empty())
        res.set_header("Content-Type", answer.contentType);
    if (answer.maxAge >= 0)
        res.set_header("Cache-Control", "public, max-age=" + std::to_string(answer.maxAge));
    else if (answer.status >= 400)
        res.set_header("Cache-Control", "no-store");
}

// What the library answers by itself (an unreadable or oversized request) gets a reason too.
std::string libraryReason(int status)
{
    switch (status) {
    case 400: return "bad request";
    case 413: return "request body too large";
    case 414: return "request line too long";
    case 416: return "range not satisfiable";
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
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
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

void configureServer(httplib::Server& server, RelayService& service, LogLine log)
{
    configureConnections(server);
    const std::string pagePath = pagePathOnly();
    const std::string picturePrefix = std::string("/") + kPictureFolder;

    // Everything is answered here, before the library's routing, so no request reaches a
    // default handler (static files, bodies read into memory).
    httplib::Server::HandlerWithResponse route = [&service, pagePath, picturePrefix](const Request& req,
                                                                                      Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            refuse(res, 405, "method not allowed");
            res.set_header("Allow", "GET, HEAD");
            return Handled::Handled;
        }
        // req.path and the query values arrive percent-decoded; the service validates them.
        if (req.path == pagePath) {
            if (req.params.count("LIEUID") != 1)
                refuse(res, 404, "no such page: one LIEUID expected");
            else
                send(res, service.page(req.params.find("LIEUID")->second));
        } else if (startsWith(req.path, picturePrefix)) {
            const std::string name = req.path.substr(picturePrefix.size());
            if (name.empty() || name.find('/') != std::string::npos)
                refuse(res, 404, "no such picture");
            else
                send(res, service.picture(name));
        } else {
            refuse(res, 404, "no such page");
        }
        return Handled::Handled;
    };
    server.set_pre_routing_handler(std::move(route));

    httplib::Server::HandlerWithResponse onError = [](const Request&, Response& res) {
        if (!res.body.empty())
            return Handled::Unhandled;
        refuse(res, res.status, libraryReason(res.status));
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
        refuse(res, 500, "internal error");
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

// The relay's HTTP front: the two request shapes the viewer sends, mapped onto the service, and nothing else.
#pragma once

#include "relay/relay_service.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace relay {

// How the server treats connections, whatever it answers. An open connection costs its memory
// and a descriptor, never a thread.
struct ServerLimits {
    // Request line and headers together; past it the library answers 414 or 431 and closes.
    std::size_t connectionMemoryBytes = 16 * 1024;
    // A connection that sends nothing (or has nothing sent to it) for this long is closed.
    unsigned idleSeconds = 10;
    // Connections open at once from one address (a proxy in front is one address), and in all.
    unsigned connectionsPerAddress = 1024;
    unsigned connections = 16384;
    // Threads serving connections; 0: one per core.
    unsigned threads = 0;
};

// The service's figures for GET /metrics, asked on each scrape.
using StatsSource = std::function<ServiceStats()>;

class HttpServer {
public:
    // Answers from `service`, its figures on /metrics from `stats` beside the server's own. The
    // log receives the library's messages and unexpected failures, one line each. Everything
    // passed must outlive the server.
    HttpServer(RelayService& service, StatsSource stats, LogLine log, ServerLimits limits = ServerLimits());
    // Stops, as stop() does.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0: any free port) and serves; returns the bound port, or -1 with a
    // one-line reason.
    int listen(const std::string& host, int port, std::string& error);
    // Serves on fd, a TCP socket bound and listening already (the service manager's), in place of
    // listen(). Returns its local address as "127.0.0.1:8611" or "[::1]:8611", or "" with a
    // one-line reason.
    std::string adopt(int fd, std::string& error);
    // Stops accepting, answers every request still waiting on the upstream, lets the answers
    // under way go out, then closes every connection. Returns at once when not serving.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace relay

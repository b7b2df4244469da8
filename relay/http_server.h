// The relay's HTTP front: the two request shapes the viewer sends, mapped onto the service, and nothing else.
#pragma once

#include "relay/relay_service.h"

#include <cstddef>
#include <functional>
#include <string>

namespace httplib {
class Server;
}

namespace relay {

// Threads serving requests. Enough for a page and its five pictures from a few viewers at once;
// a cache or CDN in front takes the crowd. Requests waiting on an upstream may take half of them
// (ServiceConfig::maxWaiting), so pictures and cached pages are always answered at once.
inline constexpr std::size_t kServerWorkers = 16;

// Worker threads, time-outs, one request per connection, socket options: how the relay's server
// treats connections, whatever it answers (the benchmark's baseline server shares it).
void configureConnections(httplib::Server& server);

// The service's figures for GET /metrics, asked on each scrape.
using StatsSource = std::function<ServiceStats()>;

// Routes, limits, worker threads and error answers of a server that answers from `service`, its
// figures on /metrics from `stats` beside the server's own request counts. Everything passed must
// outlive the server's run; the log receives one line per unexpected failure.
void configureServer(httplib::Server& server, RelayService& service, StatsSource stats, LogLine log);

// Binds host:port (port 0: any free port) and listens, without serving yet; returns the bound
// port, or -1 with a one-line reason. Call it after configureServer, which sets the socket options.
int bindListener(httplib::Server& server, const std::string& host, int port, std::string& error);

// Serves on fd, a TCP socket bound and listening already (the service manager's), in place of
// bindListener: the server owns it from now on, its address and queue stay as they were made.
// Returns its local address as "127.0.0.1:8611" or "[::1]:8611", or "" with a one-line reason.
std::string adoptListener(httplib::Server& server, int fd, std::string& error);

} // namespace relay

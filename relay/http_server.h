// The relay's HTTP front: the two request shapes the viewer sends, mapped onto the service, and nothing else.
#pragma once

#include "relay/relay_service.h"

#include <string>

namespace httplib {
class Server;
}

namespace relay {

// Routes, limits, worker threads and error answers of a server that answers from `service`.
// Both must outlive the server's run; the log receives one line per unexpected failure.
void configureServer(httplib::Server& server, RelayService& service, LogLine log);

// Binds host:port (port 0: any free port) without serving yet; returns the bound port, or -1
// with a one-line reason.
int bindListener(httplib::Server& server, const std::string& host, int port, std::string& error);

} // namespace relay

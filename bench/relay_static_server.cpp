// Baseline for bench/relay.sh: the relay's server, configured as the relay configures it, answering one fixed page from memory.
#include "relay/http_server.h"
#include "tests/support/stop_signals.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PAGE_FILE PORT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const testsupport::StopSignals stop;

    httplib::Server server;
    relay::configureConnections(server);
    server.set_pre_routing_handler([&page](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "public, max-age=1800");
        res.set_content(page, "text/html; charset=windows-1252");
        return httplib::Server::HandlerResponse::Handled;
    });
    std::string error;
    if (relay::bindListener(server, "127.0.0.1", std::atoi(argv[2]), error) < 0) {
        std::fprintf(stderr, "relay_static_server: %s\n", error.c_str());
        return 1;
    }
    std::thread stopper([&server, &stop] {
        stop.wait();
        server.stop();
    });
    std::printf("listening\n");
    std::fflush(stdout);
    server.listen_after_bind();
    stopper.join();
    return 0;
}

// Runs the fake forecast service on its own, for manual runs and benchmarks: forecast-server [port].
#include "tests/support/forecast_server.h"
#include "tests/support/stop_signals.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    long port = 0;
    if (argc > 2 || (argc == 2 && ((port = std::strtol(argv[1], nullptr, 10)) < 0 || port > 65535))) {
        std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
        return 2;
    }

    const testsupport::StopSignals stop;

    try {
        testsupport::ForecastServer server(static_cast<uint16_t>(port));
        std::printf("%s\n", server.baseUrl().c_str());
        std::fflush(stdout);
        stop.wait();
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "forecast-server: %s\n", e.what());
        return 1;
    }
    return 0;
}

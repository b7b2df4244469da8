// Runs the fake upstreams on their own, for benchmarks and manual runs: fake-upstream [--port N] [--delay-ms N].
#include "tests/support/fake_upstream.h"
#include "tests/support/stop_signals.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

// A whole decimal number within [0, max]; -1 otherwise.
long readNumber(const char* text, long max)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || text[0] == '+' || value > max)
        return -1;
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    long port = 0;
    long delayMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long* target = arg == "--port" ? &port : arg == "--delay-ms" ? &delayMs : nullptr;
        const long max = arg == "--port" ? 65535 : 3600 * 1000;
        if (target == nullptr || i + 1 >= argc || (*target = readNumber(argv[++i], max)) < 0) {
            std::fprintf(stderr, "usage: %s [--port N] [--delay-ms N]\n", argv[0]);
            return 2;
        }
    }

    const testsupport::StopSignals stop;
    std::signal(SIGPIPE, SIG_IGN);

    try {
        // Forecasts are built for the current Paris time at each call, rounded to a quarter hour.
        testsupport::FakeUpstream upstream(static_cast<int>(port));
        upstream.setDelay(std::chrono::milliseconds(delayMs));
        std::printf("%s\n", upstream.baseUrl().c_str());
        std::fflush(stdout);
        stop.wait();
        upstream.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-upstream: %s\n", e.what());
        return 1;
    }
    return 0;
}

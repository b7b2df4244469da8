// cirrane-relais: serves Cirrane's town pages and weather pictures, made from open forecast data.
#include "common/core/errno_text.h"
#include "common/io/file_bytes.h"
#include "common/program_info.h"
#include "relay/core/place_table.h"
#include "relay/core/relay_options.h"
#include "relay/core/socket_handover.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"
#include "relay/http_client.h"
#include "relay/http_server.h"
#include "relay/relay_service.h"

#include <curl/curl.h>
#include <systemd/sd-daemon.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char kProgram[] = "cirrane-relais";

// Workers log at the same time: each line goes out whole, in one call.
void logLine(const std::string& line)
{
    static std::mutex mutex;
    const std::string text = std::string(kProgram) + ": " + line + "\n";
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// What the API key file holds and how it is kept. Opened without blocking, so a pipe or a device
// named by mistake is refused rather than waited on; never read past what a key can be.
relay::KeyFileRead readKeyFile(const std::string& path)
{
    // The mode and kind first, for the judge's words; the bytes through the project's one reader.
    relay::KeyFileRead read;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        read.error = errnoText(errno);
        return read;
    }
    read.regular = S_ISREG(status.st_mode);
    read.readableByOthers = (status.st_mode & S_IROTH) != 0;
    read.tooLarge = status.st_size > static_cast<off_t>(relay::kMaxKeyFileBytes);
    if (!read.regular || read.tooLarge)
        return read;
    std::string why;
    switch (readFileBytes(path, read.bytes, relay::kMaxKeyFileBytes, &why)) {
    case FileRead::Read: break;
    case FileRead::Missing: read.error = errnoText(ENOENT); break;
    case FileRead::Unreadable: read.error = why; break;
    }
    return read;
}

// Before any thread starts: it takes LISTEN_FDS and LISTEN_PID out of the environment, which is
// not thread-safe.
relay::Handover handedOverSocket()
{
    return relay::judgeHandover(sd_listen_fds(1),
                                [](int fd) { return sd_is_socket_inet(fd, AF_UNSPEC, SOCK_STREAM, 1, 0); });
}

// On the socket the service manager handed over, else where the options say. Returns the address
// for the ready line, or nullopt once the reason is logged.
std::optional<std::string> startListening(relay::HttpServer& server, const relay::Handover& handover,
                                          const relay::RelayOptions& options)
{
    std::string error;
    if (handover.kind == relay::Handover::Kind::Socket) {
        const std::string address = server.adopt(handover.fd, error);
        if (address.empty()) {
            logLine("cannot serve on the socket from the service manager: " + error);
            return std::nullopt;
        }
        logLine(options.listenGiven ? "serving on the socket from the service manager; --listen does not apply"
                                    : "serving on the socket from the service manager");
        return address;
    }
    const int port = server.listen(options.host, options.port, error);
    if (port < 0) {
        logLine("cannot listen on " + relay::hostAndPort(options.host, options.port) + ": " + error);
        return std::nullopt;
    }
    return relay::hostAndPort(options.host, port);
}

// Every connection is a descriptor: the soft limit goes up to what the connection limit needs
// (plus the upstream calls, the cache and the log), as far as the hard limit lets it.
void raiseOpenFileLimit(unsigned connections)
{
    constexpr rlim_t kOwnDescriptors = 256;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(connections) + kOwnDescriptors;
    if (limit.rlim_cur >= wanted)
        return;
    const rlim_t raised = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (raised > limit.rlim_cur) {
        limit.rlim_cur = raised;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < wanted)
        logLine("open files limited to " + std::to_string(limit.rlim_cur) + ", fewer than " +
                std::to_string(wanted) + " for " + std::to_string(connections) +
                " connections; connections past it are refused (raise LimitNOFILE= or ulimit -n)");
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    relay::ParsedOptions parsed = relay::parseRelayOptions(
        args, {environment("XDG_CACHE_HOME"), environment("HOME"), environment("CIRRANE_RELAIS_API_KEY")});
    switch (parsed.action) {
    case relay::ParsedOptions::Action::Help:
        std::fputs(relay::relayUsage().c_str(), stdout);
        return 0;
    case relay::ParsedOptions::Action::Version:
        std::printf("%s %s\n", kProgram, RelayVersion);
        return 0;
    case relay::ParsedOptions::Action::Fail:
        logLine(parsed.error + " (try --help)");
        return 2;
    case relay::ParsedOptions::Action::Run:
        break;
    }
    if (!parsed.options.apiKeyFile.empty()) {
        const relay::ApiKey judged =
            relay::judgeApiKeyFile(parsed.options.apiKeyFile, readKeyFile(parsed.options.apiKeyFile));
        if (judged.key.empty()) {
            logLine(judged.error);
            return 2;
        }
        if (!judged.warning.empty())
            logLine(judged.warning);
        parsed.options.apiKey = judged.key;
    }
    if (const std::string refused = relay::settleForecastBase(parsed.options); !refused.empty()) {
        logLine(refused);
        return 2;
    }
    const relay::RelayOptions& options = parsed.options;

    const relay::Handover handover = handedOverSocket();
    if (handover.kind == relay::Handover::Kind::Refused) {
        logLine(handover.error);
        return 1;
    }

    std::string why;
    const std::optional<relay::PlaceTable> places = relay::PlaceTable::parse(relay::placeTableBytes(), why);
    if (!places) {
        logLine("built-in place table unreadable: " + why);
        return 1;
    }

    // Before any thread exists: every thread inherits the mask, so SIGINT and SIGTERM reach
    // only the sigwait below and the server stops in order. A client that leaves early must
    // not kill the process through SIGPIPE.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Not thread-safe, hence here, once; every upstream call then makes its own handle.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        logLine("libcurl cannot start");
        return 1;
    }

    {
        relay::DiskCache cache(options.cacheDir);
        relay::ClientLimits limits;
        limits.userAgent = std::string(kProgram) + "/" + RelayVersion;
        relay::ServiceConfig config;
        config.forecastBase = options.forecastBase;
        config.geoBase = options.geoBase;
        config.apiKey = options.apiKey;
        config.dailyBudget = options.dailyBudget;
        config.maxPlaces = options.maxPlaces;
        config.maxWaiting = options.maxWaiting;
        if (options.source == relay::ForecastSource::MeteoFrance) {
            // A model file is read a message at a time: a whole field is a few megabytes.
            relay::ClientLimits modelLimits = limits;
            modelLimits.maxBytes = static_cast<std::size_t>(config.model.limits.maxMessageBytes);
            modelLimits.totalSeconds = 120;
            config.model.enabled = true;
            config.model.base = options.meteoFranceBase;
            config.model.get = relay::makeCurlClient(modelLimits);
        }
        relay::SystemTime time; // outlives the service, which leaves timers in it
        relay::RelayService service(config, *places, relay::makeCurlClient(limits), cache, time, logLine);

        relay::ServerLimits serverLimits;
        serverLimits.connections = options.maxConnections;
        serverLimits.connectionsPerAddress = options.maxConnectionsPerAddress;
        raiseOpenFileLimit(serverLimits.connections);
        relay::HttpServer server(service, [&service] { return service.stats(); }, logLine, serverLimits);
        const std::optional<std::string> address = startListening(server, handover, options);
        if (!address) {
            curl_global_cleanup();
            return 1;
        }
        std::printf("%s: listening on http://%s/\n", kProgram, address->c_str());
        std::fflush(stdout);

        // The server runs on its own threads; this one only waits to be told to stop.
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    }
    curl_global_cleanup();
    return 0;
}

// The relay's command line: arguments and the environment's values in, settings or a one-line complaint out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace relay {

// Where in-grid pages come from: one call a place to Open-Meteo, or Météo-France's model runs read
// once for every place (Open-Meteo then serves only what the runs do not cover).
enum class ForecastSource { OpenMeteo, MeteoFrance };

// Where Météo-France's open model files are published (the host moved there in May 2026).
inline constexpr char kMeteoFranceBase[] = "https://meteofrance-pnt.s3.rbx.io.cloud.ovh.net/pnt/";

struct RelayOptions {
    std::string host = "127.0.0.1"; // as bound: an IPv6 address without its brackets
    int port = 8611;                 // 0: any free port
    std::string forecastBase = "https://api.open-meteo.com/"; // always ends with '/'
    std::string geoBase = "https://geo.api.gouv.fr/";         // always ends with '/'
    std::string cacheDir;
    bool listenGiven = false;        // --listen was on the command line
    std::string apiKeyFile;          // --api-key-file: read by the program, which then sets apiKey
    std::string apiKey;              // from CIRRANE_RELAIS_API_KEY unless a file is named; empty: free plan
    int64_t dailyBudget = 8000;      // forecast calls per UTC day
    std::size_t maxPlaces = 20000;   // pages and forecasts kept in memory
    unsigned maxConnections = 16384; // client connections open at once
    unsigned maxConnectionsPerAddress = 1024; // of those, from one address
    int maxWaiting = 500;            // page requests waiting on an upstream at once; past that 503
    ForecastSource source = ForecastSource::OpenMeteo;
    std::string meteoFranceBase = kMeteoFranceBase; // always ends with '/'
};

// The environment's values the options default from; nullopt when unset.
struct OptionEnvironment {
    std::optional<std::string> xdgCacheHome; // XDG_CACHE_HOME
    std::optional<std::string> home;         // HOME
    std::optional<std::string> apiKey;       // CIRRANE_RELAIS_API_KEY
};

// What the program learnt of the file --api-key-file names.
struct KeyFileRead {
    std::string error;            // why it could not be read (errno's words); empty when read
    bool regular = true;          // a regular file (not a folder, a pipe, a device)
    bool readableByOthers = false; // its mode lets every user read it
    bool tooLarge = false;        // larger than any key, so not read
    std::string bytes;
};

struct ApiKey {
    std::string key;     // empty: refused, error says why
    std::string error;   // one line, without the program name, never holding the key
    std::string warning; // one line to log even when the key is taken; empty if none
};

struct ParsedOptions {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    RelayOptions options;
    std::string error; // with Fail: one line, without the program name
};

// args are the arguments after the program name. The cache folder defaults from the environment
// only when --cache-dir is not given, the API key only when --api-key-file is not. The first
// --help, --version or error met decides the action. No error line ever holds the API key.
ParsedOptions parseRelayOptions(const std::vector<std::string>& args, const OptionEnvironment& environment);

// Where forecasts are asked once the key is known. With a key, Open-Meteo's free host answers
// every call with a redirect to its commercial one, so that host becomes
// https://customer-api.open-meteo.com/; a key never travels in clear to another machine: with a
// key, a plain-http address is refused unless it is a loopback one. Returns the one-line error
// (never holding the key), empty when the options stand.
std::string settleForecastBase(RelayOptions& options);
inline constexpr char kFreeForecastBase[] = "https://api.open-meteo.com/";
inline constexpr char kCustomerForecastBase[] = "https://customer-api.open-meteo.com/";

// The key in the file --api-key-file names (path as given), or why it is refused.
ApiKey judgeApiKeyFile(const std::string& path, const KeyFileRead& read);

// Above this size a file is not an API key; the program does not read it whole.
inline constexpr std::size_t kMaxKeyFileBytes = 4096;

// The text of --help, lines ended by LF.
std::string relayUsage();

// "127.0.0.1:8611", or "[::1]:8611" for an IPv6 host.
std::string hostAndPort(const std::string& host, int port);

} // namespace relay

// The relay's command line: arguments and the environment's values in, settings or a one-line complaint out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace relay {

struct RelayOptions {
    std::string host = "127.0.0.1"; // as bound: an IPv6 address without its brackets
    int port = 8611;                 // 0: any free port
    std::string forecastBase = "https://api.open-meteo.com/"; // always ends with '/'
    std::string geoBase = "https://geo.api.gouv.fr/";         // always ends with '/'
    std::string cacheDir;
};

struct ParsedOptions {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    RelayOptions options;
    std::string error; // with Fail: one line, without the program name
};

// args are the arguments after the program name. xdgCacheHome and home are the values of
// XDG_CACHE_HOME and HOME, nullopt when unset; the cache folder defaults from them only when
// --cache-dir is not given. The first --help, --version or error met decides the action.
ParsedOptions parseRelayOptions(const std::vector<std::string>& args, const std::optional<std::string>& xdgCacheHome,
                                const std::optional<std::string>& home);

// The text of --help, lines ended by LF.
std::string relayUsage();

// "127.0.0.1:8611", or "[::1]:8611" for an IPv6 host.
std::string hostAndPort(const std::string& host, int port);

} // namespace relay

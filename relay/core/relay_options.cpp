// Reading the relay's command line; the options are listed in relayUsage().
#include "relay/core/relay_options.h"

#include "relay/core/log_text.h"

#include <cctype>
#include <cstdio>
#include <cstdint>

namespace relay {

namespace {

constexpr const char kCacheFolderName[] = "cirrane-relais";

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Arguments are quoted back in the error line; a control byte in them must not break it.
std::string quoted(const std::string& text)
{
    return "'" + logSafe(text, 0) + "'";
}

bool allOf(const std::string& text, bool (*accept)(char))
{
    for (char c : text)
        if (!accept(c))
            return false;
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHostNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

bool isIpv6Char(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// -1 unless one to five digits worth at most 65535.
int readPort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || !allOf(text, isDigit))
        return -1;
    const int value = std::stoi(text);
    return value <= 65535 ? value : -1;
}

// HOST:PORT, with an IPv6 address in brackets ("[::1]:8611").
bool readListen(const std::string& value, RelayOptions& options)
{
    std::string host;
    std::string port;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':')
            return false;
        host = value.substr(1, close - 1);
        port = value.substr(close + 2);
        if (host.find(':') == std::string::npos || !allOf(host, isIpv6Char))
            return false;
    } else {
        const size_t colon = value.find(':');
        if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos)
            return false;
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (!allOf(host, isHostNameChar))
            return false;
    }
    const int number = readPort(port);
    if (host.empty() || number < 0)
        return false;
    options.host = host;
    options.port = number;
    return true;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// An http:// or https:// base address that paths are appended to: a host, no query, no
// fragment, nothing that could end a line; the closing '/' is added when missing.
bool readBaseUrl(const std::string& value, std::string& base)
{
    size_t schemeEnd = 0;
    if (startsWithNoCase(value, "http://"))
        schemeEnd = 7;
    else if (startsWithNoCase(value, "https://"))
        schemeEnd = 8;
    else
        return false;
    for (char c : value)
        if (isControl(c) || c == ' ' || c == '?' || c == '#')
            return false;
    if (schemeEnd == value.size() || value[schemeEnd] == '/' || value[schemeEnd] == ':')
        return false;
    base = value;
    if (base.back() != '/')
        base += '/';
    return true;
}

// folder + "/" + name, without doubling the slashes a variable may end with ("/var/cache/").
std::string joined(std::string folder, const std::string& name)
{
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + name;
}

bool isAbsolute(const std::optional<std::string>& path)
{
    return path && !path->empty() && (*path)[0] == '/';
}

// The figures an operator sets: one to ten digits, no sign, within [least, most].
std::optional<int64_t> readCount(const std::string& text, int64_t least, int64_t most)
{
    if (text.empty() || text.size() > 10 || !allOf(text, isDigit))
        return std::nullopt;
    const int64_t value = std::stoll(text);
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

constexpr int64_t kMostDailyBudget = 1000000000;
constexpr int64_t kMostPlaces = 10000000;
constexpr int64_t kMostConnections = 1000000;
constexpr int64_t kMostWaiting = 1000000;

// A key goes into the forecast address as it is: only the characters an address carries
// unencoded are taken, which every key issued so far is made of.
bool isKeyChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr std::size_t kMostKeyChars = 256;
constexpr const char kKeyShape[] = "one line of letters, digits, '-', '.', '_' or '~' expected";

// A file or a variable holding the key usually ends with a line end; the key is what precedes it.
std::string withoutFinalLineEnd(std::string text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    return text;
}

// Why the key text is not a key, or "" when it is one. The reason never quotes the text.
std::string keyProblem(const std::string& key)
{
    if (key.empty())
        return "is empty";
    if (key.size() > kMostKeyChars || !allOf(key, isKeyChar))
        return std::string("does not hold a key (") + kKeyShape + ")";
    return "";
}

ParsedOptions fail(std::string error)
{
    ParsedOptions parsed;
    parsed.action = ParsedOptions::Action::Fail;
    parsed.error = std::move(error);
    return parsed;
}

} // namespace

ParsedOptions parseRelayOptions(const std::vector<std::string>& args, const OptionEnvironment& environment)
{
    const std::optional<std::string>& xdgCacheHome = environment.xdgCacheHome;
    const std::optional<std::string>& home = environment.home;
    ParsedOptions parsed;
    bool cacheDirGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            return fail("unexpected argument " + quoted(arg));
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool inlineValue = equals != std::string::npos;

        if (name == "--help" || name == "--version") {
            if (inlineValue)
                return fail("option " + name + " takes no value");
            parsed.action = name == "--help" ? ParsedOptions::Action::Help : ParsedOptions::Action::Version;
            return parsed;
        }
        if (name != "--listen" && name != "--forecast-url" && name != "--geo-url" && name != "--cache-dir" &&
            name != "--api-key-file" && name != "--daily-budget" && name != "--max-places" &&
            name != "--max-connections" && name != "--max-connections-per-address" && name != "--max-waiting" &&
            name != "--source" && name != "--meteo-france-url")
            return fail("unknown option " + quoted(name));

        std::string value;
        if (inlineValue) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return fail("option " + name + " needs a value");
        }

        if (name == "--listen") {
            if (!readListen(value, parsed.options))
                return fail("--listen wants HOST:PORT (port 0 to 65535, IPv6 in brackets), not " + quoted(value));
            parsed.options.listenGiven = true;
        } else if (name == "--source") {
            if (value == "open-meteo")
                parsed.options.source = ForecastSource::OpenMeteo;
            else if (value == "meteo-france")
                parsed.options.source = ForecastSource::MeteoFrance;
            else
                return fail("--source wants open-meteo or meteo-france, not " + quoted(value));
        } else if (name == "--forecast-url" || name == "--geo-url" || name == "--meteo-france-url") {
            std::string& base = name == "--forecast-url" ? parsed.options.forecastBase
                                : name == "--geo-url"    ? parsed.options.geoBase
                                                         : parsed.options.meteoFranceBase;
            if (!readBaseUrl(value, base))
                return fail(name + " wants an http:// or https:// address without query, not " + quoted(value));
        } else if (name == "--daily-budget") {
            const std::optional<int64_t> budget = readCount(value, 1, kMostDailyBudget);
            if (!budget)
                return fail("--daily-budget wants a whole number from 1 to " + std::to_string(kMostDailyBudget) +
                            ", not " + quoted(value));
            parsed.options.dailyBudget = *budget;
        } else if (name == "--max-places") {
            const std::optional<int64_t> places = readCount(value, 1, kMostPlaces);
            if (!places)
                return fail("--max-places wants a whole number from 1 to " + std::to_string(kMostPlaces) +
                            ", not " + quoted(value));
            parsed.options.maxPlaces = static_cast<std::size_t>(*places);
        } else if (name == "--max-connections" || name == "--max-connections-per-address" || name == "--max-waiting") {
            const int64_t most = name == "--max-waiting" ? kMostWaiting : kMostConnections;
            const std::optional<int64_t> count = readCount(value, 1, most);
            if (!count)
                return fail(name + " wants a whole number from 1 to " + std::to_string(most) + ", not " +
                            quoted(value));
            if (name == "--max-connections")
                parsed.options.maxConnections = static_cast<unsigned>(*count);
            else if (name == "--max-connections-per-address")
                parsed.options.maxConnectionsPerAddress = static_cast<unsigned>(*count);
            else
                parsed.options.maxWaiting = static_cast<int>(*count);
        } else if (name == "--api-key-file") {
            if (value.empty() || value.find_first_of("\n\r") != std::string::npos)
                return fail("--api-key-file wants a file, not " + quoted(value));
            parsed.options.apiKeyFile = value;
        } else {
            if (value.empty() || value.find_first_of("\n\r") != std::string::npos)
                return fail("--cache-dir wants a folder, not " + quoted(value));
            parsed.options.cacheDir = value;
            cacheDirGiven = true;
        }
    }

    // A file named on the command line wins over the variable, which a parent may have left behind.
    if (parsed.options.apiKeyFile.empty() && environment.apiKey) {
        const std::string key = withoutFinalLineEnd(*environment.apiKey);
        const std::string problem = keyProblem(key);
        if (!problem.empty())
            return fail("CIRRANE_RELAIS_API_KEY " + problem);
        parsed.options.apiKey = key;
    }

    if (!cacheDirGiven) {
        // A relative XDG_CACHE_HOME is to be ignored, as the XDG base directory rules say.
        if (isAbsolute(xdgCacheHome))
            parsed.options.cacheDir = joined(*xdgCacheHome, kCacheFolderName);
        else if (isAbsolute(home))
            parsed.options.cacheDir = joined(*home, std::string(".cache/") + kCacheFolderName);
        else
            return fail("no cache folder: give --cache-dir, or set HOME or XDG_CACHE_HOME to an absolute path");
    }
    return parsed;
}

ApiKey judgeApiKeyFile(const std::string& path, const KeyFileRead& read)
{
    ApiKey result;
    const std::string named = "the API key file " + quoted(path);
    if (!read.error.empty()) {
        result.error = "cannot read " + named + ": " + read.error;
        return result;
    }
    if (!read.regular) {
        result.error = named + " is not a regular file";
        return result;
    }
    const std::string key = withoutFinalLineEnd(read.bytes);
    const std::string problem = read.tooLarge ? "is too large to hold a key" : keyProblem(key);
    if (!problem.empty()) {
        result.error = named + " " + problem;
        return result;
    }
    result.key = key;
    if (read.readableByOthers)
        result.warning = "warning: every user can read " + named + " (chmod o-r)";
    return result;
}

namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The host of an http:// address readBaseUrl accepted: no user part, no port, no brackets.
std::string hostOfBase(const std::string& base)
{
    const std::size_t start = base.find("://") + 3;
    std::string authority = base.substr(start, base.find('/', start) - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[')
        return lowerCase(authority.substr(1, authority.find(']') - 1));
    return lowerCase(authority.substr(0, authority.find(':')));
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8, written as four numbers.
    unsigned parts[4] = {};
    char tail = 0;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) == 4 &&
           parts[0] == 127 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256;
}

} // namespace

std::string settleForecastBase(RelayOptions& options)
{
    if (options.apiKey.empty())
        return std::string();
    if (lowerCase(options.forecastBase) == kFreeForecastBase)
        options.forecastBase = kCustomerForecastBase;
    if (startsWithNoCase(options.forecastBase, "http://") && !isLoopbackHost(hostOfBase(options.forecastBase)))
        return "an API key is sent over https only: --forecast-url " + quoted(options.forecastBase) +
               " is plain http to another machine";
    return std::string();
}

std::string relayUsage()
{
    return std::string("Usage: cirrane-relais [OPTION]...\n"
                       "Answers Cirrane's forecast page and picture requests with forecasts from open data.\n"
                       "\n"
                       "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8611; port 0: any free port;\n"
                       "                         an IPv6 address in brackets, [::1]:8611)\n"
                       "  --forecast-url URL     forecast service base address (default https://api.open-meteo.com/)\n"
                       "  --geo-url URL          commune centre service base address (default https://geo.api.gouv.fr/)\n"
                       "  --cache-dir DIR        where upstream answers are kept (default $XDG_CACHE_HOME/") +
           kCacheFolderName + ",\n" + "                         or $HOME/.cache/" + kCacheFolderName +
           ")\n"
           "  --api-key-file FILE    file holding an Open-Meteo API key, for its commercial service at\n"
           "                         https://customer-api.open-meteo.com/ (default: the variable\n"
           "                         CIRRANE_RELAIS_API_KEY, else no key); sent in the X-Api-Key header,\n"
           "                         over https only (or to this machine), and the default forecast\n"
           "                         address becomes the commercial one\n"
           "  --daily-budget N       forecast calls at most per day, counted in UTC and shared by the\n"
           "                         relays of one cache folder (default 8000; with a key, set it to\n"
           "                         your plan's daily allowance)\n"
           "  --max-places N         pages and forecasts kept in memory at most (default 20000)\n"
           "  --max-connections N    client connections open at once (default 16384); past it new\n"
           "                         ones are closed unanswered\n"
           "  --max-connections-per-address N\n"
           "                         of those, from one address (default 1024; a proxy in front is\n"
           "                         one address)\n"
           "  --max-waiting N        page requests waiting on the upstream at once (default 500);\n"
           "                         past it 503 with Retry-After\n"
           "  --source SOURCE        where pages inside Météo-France's AROME grid come from:\n"
           "                         open-meteo (default: one forecast call a place) or meteo-france\n"
           "                         (the model's open files, read once a run for every place;\n"
           "                         Open-Meteo still serves places outside the grid and any place\n"
           "                         while no fresh run is in hand)\n"
           "  --meteo-france-url URL base address of Météo-France's model files, ending in pnt/\n"
           "                         (default " + std::string(kMeteoFranceBase) + ")\n"
           "  --help                 show this help and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "Options also take their value as --option=value. The proxy variables (https_proxy, no_proxy)\n"
           "apply to the upstream requests. SIGINT or SIGTERM stops the relay: it stops accepting, answers\n"
           "the requests waiting on the upstream at once, and closes within a few seconds.\n";
}

std::string hostAndPort(const std::string& host, int port)
{
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

} // namespace relay

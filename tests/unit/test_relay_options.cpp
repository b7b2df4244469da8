// The relay's command line: defaults from the environment, accepted and refused values, help and version.
#include "relay/core/relay_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using relay::ParsedOptions;
using relay::parseRelayOptions;
using Action = ParsedOptions::Action;

namespace {

const std::optional<std::string> kUnset;
const std::optional<std::string> kHome = std::string("/home/ana");

ParsedOptions parse(const std::vector<std::string>& args)
{
    return parseRelayOptions(args, {kUnset, kHome, kUnset});
}

TEST(RelayOptions, DefaultsServeLoopbackFromThePublicServices)
{
    const ParsedOptions parsed = parse({});
    ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
    EXPECT_EQ(parsed.options.host, "127.0.0.1");
    EXPECT_EQ(parsed.options.port, 8611);
    EXPECT_EQ(parsed.options.forecastBase, "https://api.open-meteo.com/");
    EXPECT_EQ(parsed.options.geoBase, "https://geo.api.gouv.fr/");
    EXPECT_EQ(parsed.options.cacheDir, "/home/ana/.cache/cirrane-relais");
    EXPECT_FALSE(parsed.options.listenGiven);
    EXPECT_EQ(parsed.options.apiKeyFile, "");
    EXPECT_EQ(parsed.options.apiKey, "");
    EXPECT_EQ(parsed.options.dailyBudget, 8000);
    EXPECT_EQ(parsed.options.maxPlaces, 20000u);
    EXPECT_EQ(parsed.options.maxConnections, 16384u);
    EXPECT_EQ(parsed.options.maxConnectionsPerAddress, 1024u);
    EXPECT_EQ(parsed.options.maxWaiting, 500);
}

TEST(RelayOptions, CacheFolderComesFromTheEnvironmentUnlessGiven)
{
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::vector<std::string> args;
        std::string expected; // empty: refused
    };
    const Case cases[] = {
        {std::string("/var/cache"), kHome, {}, "/var/cache/cirrane-relais"},
        {std::string("/var/cache//"), kHome, {}, "/var/cache/cirrane-relais"},
        {std::string("/"), kHome, {}, "/cirrane-relais"},
        // A relative or empty XDG_CACHE_HOME is ignored.
        {std::string("cache"), kHome, {}, "/home/ana/.cache/cirrane-relais"},
        {std::string(""), kHome, {}, "/home/ana/.cache/cirrane-relais"},
        {kUnset, std::string("/root/"), {}, "/root/.cache/cirrane-relais"},
        {std::string("/var/cache"), kHome, {"--cache-dir", "here"}, "here"},
        {kUnset, kUnset, {"--cache-dir=/srv/relais"}, "/srv/relais"},
        // Nowhere to keep answers: refused rather than written into the working folder.
        {kUnset, kUnset, {}, ""},
        {std::string("rel"), std::string("rel"), {}, ""},
        {kUnset, std::string(""), {}, ""},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parseRelayOptions(c.args, {c.xdg, c.home, kUnset});
        SCOPED_TRACE("XDG_CACHE_HOME=" + c.xdg.value_or("(unset)") + " HOME=" + c.home.value_or("(unset)"));
        if (c.expected.empty()) {
            EXPECT_EQ(parsed.action, Action::Fail);
            EXPECT_NE(parsed.error.find("cache"), std::string::npos) << parsed.error;
        } else {
            ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
            EXPECT_EQ(parsed.options.cacheDir, c.expected);
        }
    }
}

TEST(RelayOptions, ListenAddresses)
{
    struct Case {
        std::vector<std::string> args;
        std::string host;
        int port;
    };
    const Case cases[] = {
        {{"--listen", "0.0.0.0:80"}, "0.0.0.0", 80},
        {{"--listen=127.0.0.1:0"}, "127.0.0.1", 0},
        {{"--listen", "localhost:65535"}, "localhost", 65535},
        {{"--listen", "[::1]:8611"}, "::1", 8611},
        {{"--listen", "[::]:00080"}, "::", 80},
        {{"--listen", "127.0.0.1:1", "--listen", "127.0.0.2:2"}, "127.0.0.2", 2}, // the last one wins
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
        EXPECT_EQ(parsed.options.host, c.host);
        EXPECT_EQ(parsed.options.port, c.port);
        EXPECT_TRUE(parsed.options.listenGiven);
    }

    const char* refused[] = {"127.0.0.1", "127.0.0.1:", ":8611", "127.0.0.1:65536", "127.0.0.1:123456",
                             "127.0.0.1:-1", "127.0.0.1:+80", "127.0.0.1:8611x", "127.0.0.1: 80", "::1:80",
                             "[::1]80", "[::1]", "[]:80", "[zz::1]:80", "[127.0.0.1]:80", "my host:80",
                             "host/x:80", ""};
    for (const char* value : refused) {
        const ParsedOptions parsed = parse({"--listen", value});
        EXPECT_EQ(parsed.action, Action::Fail) << value;
        EXPECT_NE(parsed.error.find("--listen"), std::string::npos) << parsed.error;
    }
}

TEST(RelayOptions, BaseAddresses)
{
    struct Case {
        std::string value;
        std::string expected; // empty: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"https://example.org/api/", "https://example.org/api/"},
        {"https://example.org/api", "https://example.org/api/"},
        {"HTTPS://Example.org/", "HTTPS://Example.org/"},
        {"http://[::1]:9000", "http://[::1]:9000/"},
        {"ftp://example.org/", ""},
        {"file:///etc/", ""},
        {"example.org", ""},
        {"http://", ""},
        {"https:///path", ""},
        {"http://:80/", ""},
        {"http://example.org/?a=1", ""},
        {"http://example.org/#top", ""},
        {"http://exa mple.org/", ""},
        {"http://example.org/\r\nHost: x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        for (const char* option : {"--forecast-url", "--geo-url"}) {
            const ParsedOptions parsed = parse({option, c.value});
            SCOPED_TRACE(std::string(option) + " " + c.value);
            if (c.expected.empty()) {
                EXPECT_EQ(parsed.action, Action::Fail);
                EXPECT_NE(parsed.error.find(option), std::string::npos) << parsed.error;
                continue;
            }
            ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
            const bool forecast = std::string(option) == "--forecast-url";
            EXPECT_EQ(forecast ? parsed.options.forecastBase : parsed.options.geoBase, c.expected);
            // The other address keeps its default.
            EXPECT_EQ(forecast ? parsed.options.geoBase : parsed.options.forecastBase,
                      forecast ? "https://geo.api.gouv.fr/" : "https://api.open-meteo.com/");
        }
    }
}

TEST(RelayOptions, TheSourceAndTheModelFilesAddress)
{
    const ParsedOptions defaults = parse({});
    EXPECT_EQ(defaults.options.source, relay::ForecastSource::OpenMeteo);
    EXPECT_EQ(defaults.options.meteoFranceBase, "https://meteofrance-pnt.s3.rbx.io.cloud.ovh.net/pnt/");

    const ParsedOptions chosen = parse({"--source=meteo-france", "--meteo-france-url", "http://127.0.0.1:9/pnt"});
    ASSERT_EQ(chosen.action, Action::Run) << chosen.error;
    EXPECT_EQ(chosen.options.source, relay::ForecastSource::MeteoFrance);
    EXPECT_EQ(chosen.options.meteoFranceBase, "http://127.0.0.1:9/pnt/");
    EXPECT_EQ(chosen.options.forecastBase, "https://api.open-meteo.com/");
    EXPECT_EQ(parse({"--source", "open-meteo"}).options.source, relay::ForecastSource::OpenMeteo);

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--source", "meteofrance"}, {"--source="}, {"--source", "Meteo-France"}, {"--source"},
             {"--meteo-france-url", "ftp://example.org/pnt/"}, {"--meteo-france-url", "http://example.org/pnt/?x"}}) {
        const ParsedOptions parsed = parse(args);
        EXPECT_EQ(parsed.action, Action::Fail) << args[0];
        EXPECT_NE(parsed.error.find(args[0].substr(0, args[0].find('='))), std::string::npos) << parsed.error;
    }
}

TEST(RelayOptions, BudgetAndPlaceBounds)
{
    struct Case {
        std::vector<std::string> args;
        int64_t budget; // 0: refused
        std::size_t places;
    };
    const Case cases[] = {
        {{"--daily-budget", "1"}, 1, 20000},
        {{"--daily-budget=1000000000"}, 1000000000, 20000},
        {{"--max-places", "30000", "--daily-budget", "0500"}, 500, 30000},
        {{"--max-places=1"}, 8000, 1},
        {{"--max-places", "10000000"}, 8000, 10000000},
        {{"--daily-budget", "0"}, 0, 0},
        {{"--daily-budget", "1000000001"}, 0, 0},
        {{"--daily-budget", "-5"}, 0, 0},
        {{"--daily-budget", "+5"}, 0, 0},
        {{"--daily-budget", "5k"}, 0, 0},
        {{"--daily-budget", "99999999999999999999"}, 0, 0},
        {{"--daily-budget="}, 0, 0},
        {{"--daily-budget"}, 0, 0},
        {{"--max-places", "0"}, 0, 0},
        {{"--max-places", "10000001"}, 0, 0},
        {{"--max-places", " 10"}, 0, 0},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        if (c.budget == 0) {
            EXPECT_EQ(parsed.action, Action::Fail);
            EXPECT_NE(parsed.error.find(c.args.front().substr(0, c.args.front().find('='))), std::string::npos)
                << parsed.error;
            continue;
        }
        ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
        EXPECT_EQ(parsed.options.dailyBudget, c.budget);
        EXPECT_EQ(parsed.options.maxPlaces, c.places);
    }
}

TEST(RelayOptions, ConnectionAndWaitingBounds)
{
    struct Case {
        std::vector<std::string> args;
        unsigned connections; // 0: refused
        unsigned perAddress;
        int waiting;
    };
    const Case cases[] = {
        {{"--max-connections", "1"}, 1, 1024, 500},
        {{"--max-connections=1000000", "--max-connections-per-address", "50"}, 1000000, 50, 500},
        {{"--max-waiting", "20"}, 16384, 1024, 20},
        {{"--max-connections-per-address=1000000"}, 16384, 1000000, 500},
        {{"--max-connections", "0"}, 0, 0, 0},
        {{"--max-connections", "1000001"}, 0, 0, 0},
        {{"--max-connections-per-address", "-1"}, 0, 0, 0},
        {{"--max-waiting", "0"}, 0, 0, 0},
        {{"--max-waiting", "4294967297"}, 0, 0, 0},
        {{"--max-waiting"}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        if (c.connections == 0) {
            EXPECT_EQ(parsed.action, Action::Fail);
            EXPECT_NE(parsed.error.find(c.args.front().substr(0, c.args.front().find('='))), std::string::npos)
                << parsed.error;
            continue;
        }
        ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
        EXPECT_EQ(parsed.options.maxConnections, c.connections);
        EXPECT_EQ(parsed.options.maxConnectionsPerAddress, c.perAddress);
        EXPECT_EQ(parsed.options.maxWaiting, c.waiting);
    }
}

TEST(RelayOptions, TheApiKeyComesFromTheVariableUnlessAFileIsNamed)
{
    const std::string secret = "s3cr3T-k.e_y~";
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> variable;
        std::string key;     // expected in the options
        std::string keyFile; // expected in the options
        bool refused;
    };
    const Case cases[] = {
        {{}, secret, secret, "", false},
        {{}, secret + "\n", secret, "", false},
        {{}, secret + "\r\n", secret, "", false},
        // The file wins; the program reads it.
        {{"--api-key-file", "/etc/relais/key"}, secret, "", "/etc/relais/key", false},
        {{"--api-key-file=key"}, kUnset, "", "key", false},
        {{}, std::string(""), "", "", true},
        {{}, std::string("\n"), "", "", true},
        {{}, secret + " " + secret, "", "", true},
        {{}, secret + "\n" + secret, "", "", true},
        {{}, secret + "&forecast_days=16", "", "", true},
        {{}, std::string(300, 'k'), "", "", true},
        {{"--api-key-file="}, kUnset, "", "", true},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parseRelayOptions(c.args, {kUnset, kHome, c.variable});
        SCOPED_TRACE((c.args.empty() ? std::string("(no argument)") : c.args.front()) + " with " +
                     std::to_string(c.variable.value_or("(unset)").size()) + " bytes in the variable");
        if (c.refused) {
            ASSERT_EQ(parsed.action, Action::Fail);
            EXPECT_EQ(parsed.error.find(secret), std::string::npos) << parsed.error;
            EXPECT_EQ(parsed.error.find("kkkk"), std::string::npos) << parsed.error;
            EXPECT_EQ(parsed.error.find_first_of("\r\n"), std::string::npos) << parsed.error;
            continue;
        }
        ASSERT_EQ(parsed.action, Action::Run) << parsed.error;
        EXPECT_EQ(parsed.options.apiKey, c.key);
        EXPECT_EQ(parsed.options.apiKeyFile, c.keyFile);
    }

    // A mistake elsewhere on the line names that mistake, never the key.
    const ParsedOptions other = parseRelayOptions({"--daily-budget", "lots"}, {kUnset, kHome, secret});
    ASSERT_EQ(other.action, Action::Fail);
    EXPECT_EQ(other.error.find(secret), std::string::npos) << other.error;
}

TEST(RelayOptions, TheApiKeyFileIsReadSafely)
{
    const std::string secret = "AbC123-xyz";
    struct Case {
        const char* what;
        relay::KeyFileRead read;
        std::string key;     // empty: refused
        std::string inLine;  // part of the error, or of the warning when accepted
    };
    auto file = [](std::string bytes, bool othersRead = false) {
        relay::KeyFileRead read;
        read.bytes = std::move(bytes);
        read.readableByOthers = othersRead;
        return read;
    };
    relay::KeyFileRead unreadable;
    unreadable.error = "Permission denied";
    relay::KeyFileRead folder;
    folder.regular = false;
    relay::KeyFileRead huge;
    huge.tooLarge = true;
    const Case cases[] = {
        {"key and line end", file(secret + "\n"), secret, ""},
        {"key alone", file(secret), secret, ""},
        {"Windows line end", file(secret + "\r\n"), secret, ""},
        {"readable by every user", file(secret + "\n", true), secret, "every user can read"},
        {"unreadable", unreadable, "", "cannot read the API key file '/k': Permission denied"},
        {"a folder", folder, "", "not a regular file"},
        {"too large", huge, "", "too large"},
        {"empty", file(""), "", "is empty"},
        {"a line end only", file("\n"), "", "is empty"},
        {"two line ends", file(secret + "\n\n"), "", "does not hold a key"},
        {"two lines", file(secret + "\n" + secret + "\n"), "", "does not hold a key"},
        {"spaces around", file(" " + secret + " "), "", "does not hold a key"},
        {"a quoted key", file("\"" + secret + "\""), "", "does not hold a key"},
        {"shell assignment", file("KEY=" + secret), "", "does not hold a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const relay::ApiKey judged = relay::judgeApiKeyFile("/k", c.read);
        EXPECT_EQ(judged.key, c.key);
        if (c.key.empty()) {
            EXPECT_NE(judged.error.find(c.inLine), std::string::npos) << judged.error;
            EXPECT_EQ(judged.error.find(secret), std::string::npos) << judged.error;
            EXPECT_EQ(judged.error.find_first_of("\r\n"), std::string::npos) << judged.error;
            EXPECT_EQ(judged.warning, "");
        } else {
            EXPECT_EQ(judged.error, "");
            EXPECT_EQ(c.inLine.empty(), judged.warning.empty()) << judged.warning;
            EXPECT_NE(judged.warning.find(c.inLine), std::string::npos) << judged.warning;
            EXPECT_EQ(judged.warning.find(secret), std::string::npos) << judged.warning;
        }
    }
}

TEST(RelayOptions, HelpVersionAndMistakes)
{
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string inError; // a part of the error line
    };
    const Case cases[] = {
        {{"--help"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"--help", "--bogus"}, Action::Help, ""},
        {{"--listen", "127.0.0.1:0", "--version"}, Action::Version, ""},
        {{"--bogus", "--help"}, Action::Fail, "--bogus"},
        {{"--help=yes"}, Action::Fail, "--help"},
        {{"--bogus=1"}, Action::Fail, "--bogus"},
        {{"--listen"}, Action::Fail, "--listen needs a value"},
        {{"--cache-dir"}, Action::Fail, "--cache-dir needs a value"},
        {{"--cache-dir="}, Action::Fail, "--cache-dir"},
        {{"serve"}, Action::Fail, "'serve'"},
        {{"-h"}, Action::Fail, "'-h'"},
        {{"--"}, Action::Fail, "'--'"},
        {{"--listen", "127.0.0.1:0", "extra"}, Action::Fail, "'extra'"},
    };
    for (const Case& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(parsed.action, c.action) << parsed.error;
        if (c.action == Action::Fail) {
            EXPECT_NE(parsed.error.find(c.inError), std::string::npos) << parsed.error;
        }
    }
}

TEST(RelayOptions, AnErrorIsOneLineWhateverTheArgumentHolds)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bo\ngus"}, {"--listen", "a\r\nb:1"}, {"x\ny"}, {"--geo-url", "http://a/\n"}}) {
        const ParsedOptions parsed = parse(args);
        ASSERT_EQ(parsed.action, Action::Fail);
        EXPECT_EQ(parsed.error.find_first_of("\r\n"), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find("\\x0A"), std::string::npos) << parsed.error;
    }
}

TEST(RelayOptions, UsageNamesEveryOptionAndShownAddressesBracketIpv6)
{
    const std::string usage = relay::relayUsage();
    for (const char* option : {"--listen", "--forecast-url", "--geo-url", "--cache-dir", "--api-key-file",
                               "--daily-budget", "--max-places", "--max-connections",
                               "--max-connections-per-address", "--max-waiting", "--source", "--meteo-france-url",
                               "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.back(), '\n');

    EXPECT_EQ(relay::hostAndPort("127.0.0.1", 8611), "127.0.0.1:8611");
    EXPECT_EQ(relay::hostAndPort("::1", 0), "[::1]:0");
}

} // namespace

namespace {

TEST(RelayOptions, AKeyGoesToTheCommercialHostAndNeverInClearToAnotherMachine)
{
    const std::string secret = "k3y-0f-the-plan";
    const struct {
        const char* key;
        const char* given;
        const char* settled; // nullptr: refused
    } cases[] = {
        {"", "https://api.open-meteo.com/", "https://api.open-meteo.com/"},
        {"", "http://meteo.example/", "http://meteo.example/"},
        {"k", "https://api.open-meteo.com/", "https://customer-api.open-meteo.com/"},
        {"k", "HTTPS://API.Open-Meteo.com/", "https://customer-api.open-meteo.com/"},
        {"k", "https://customer-api.open-meteo.com/", "https://customer-api.open-meteo.com/"},
        {"k", "https://meteo.example/om/", "https://meteo.example/om/"},
        {"k", "http://127.0.0.1:8612/", "http://127.0.0.1:8612/"},
        {"k", "http://127.45.0.9/", "http://127.45.0.9/"},
        {"k", "http://[::1]:8612/", "http://[::1]:8612/"},
        {"k", "HTTP://LocalHost:9/", "HTTP://LocalHost:9/"},
        {"k", "http://meteo.example/", nullptr},
        {"k", "http://api.open-meteo.com/", nullptr},
        {"k", "http://127.0.0.1.meteo.example/", nullptr},
        {"k", "http://127.0.0.1@meteo.example/", nullptr},
        {"k", "http://[::2]:8612/", nullptr},
        {"k", "http://10.0.0.1/", nullptr},
    };
    for (const auto& c : cases) {
        relay::RelayOptions options;
        options.apiKey = *c.key != '\0' ? secret : "";
        options.forecastBase = c.given;
        const std::string error = relay::settleForecastBase(options);
        if (c.settled != nullptr) {
            EXPECT_EQ(error, "") << c.given;
            EXPECT_EQ(options.forecastBase, c.settled) << c.given;
        } else {
            EXPECT_NE(error.find("https"), std::string::npos) << c.given << ": " << error;
            EXPECT_EQ(error.find(secret), std::string::npos) << error;
        }
    }
}

} // namespace

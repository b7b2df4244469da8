// The relay's command line: defaults from the environment, accepted and refused values, help and version.
#include "relay/core/relay_options.h"

#include <gtest/gtest.h>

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
    return parseRelayOptions(args, kUnset, kHome);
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
        const ParsedOptions parsed = parseRelayOptions(c.args, c.xdg, c.home);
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
    for (const char* option : {"--listen", "--forecast-url", "--geo-url", "--cache-dir", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.back(), '\n');

    EXPECT_EQ(relay::hostAndPort("127.0.0.1", 8611), "127.0.0.1:8611");
    EXPECT_EQ(relay::hostAndPort("::1", 0), "[::1]:0");
}

} // namespace

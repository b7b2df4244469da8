// The relay service's pages against a scripted upstream: freshness, upstream failures and what they leave in hand, pictures.
#include "service_test_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace relay_test;

// ---- Freshness -----------------------------------------------------------------------------

TEST_F(RelayServiceTest, FreshPageIsServedFromMemoryWithItsRemainingMaxAge)
{
    auto service = makeService();
    const relay::Answer first = service->page("FR74093");
    ASSERT_EQ(first.status, 200);

    upstream.script(kForecastPrefix, httpAnswer(200, forecastJson(12).dump()));
    now += 600;
    const relay::Answer again = service->page("FR74093");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.maxAge, kFresh - 600);
    EXPECT_EQ(again.body, first.body);
    now += kFresh - 600 - 1;
    EXPECT_EQ(service->page("FR74093").maxAge, 1);
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);

    // At exactly thirty minutes the page is due again; the centre is not.
    now += 1;
    const relay::Answer renewed = service->page("FR74093");
    EXPECT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(renewed.maxAge, kFresh);
    EXPECT_NE(scrape(renewed).Temperatures.find("maxi 12"), std::string::npos) << scrape(renewed).Temperatures;
    EXPECT_EQ(upstream.calls(kForecastPrefix), 2);
    EXPECT_EQ(upstream.calls(kGeoBase), 1);
}

// ---- Upstream failures -----------------------------------------------------------------------

std::vector<FailureCase> forecastFailures()
{
    return {
        {"400 with reason", httpAnswer(400, errorJson("Latitude must be in range")), "Latitude must be in range", false},
        {"429 with reason", httpAnswer(429, errorJson("Too many concurrent requests")), "Too many concurrent requests",
         true},
        {"500", httpAnswer(500, "oops"), "500", true},
        {"503", httpAnswer(503, ""), "503", true},
        {"404", httpAnswer(404, "not here"), "404", false},
        {"200 not JSON", httpAnswer(200, "<html>gateway</html>"), "not JSON", false},
        {"200 in Fahrenheit", httpAnswer(200, [] {
             nlohmann::json j = forecastJson();
             j["hourly_units"]["temperature_2m"] = "\xC2\xB0" "F";
             return j.dump();
         }()),
         "temperature_2m", false},
        {"no answer", noAnswer("Connection timed out after 10001 milliseconds"), "Connection timed out", false},
    };
}

TEST_F(RelayServiceTest, FailureWithNothingCachedIs502AndOneLogLine)
{
    for (const FailureCase& c : forecastFailures()) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        logLines.clear();
        upstream.script(kForecastPrefix, c.result);
        auto service = makeService(own.str());

        const relay::Answer answer = service->page("FR74093");
        EXPECT_EQ(answer.status, 502);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_TRUE(isOneLine(answer.body)) << answer.body;
        const std::vector<std::string> lines = log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("74093"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find('\n'), std::string::npos);
        // Nothing unusable reached the disk to be served after a restart.
        EXPECT_FALSE(relay::DiskCache(upstreamFolder(own.path()).string()).read("forecast-74010").has_value());
    }
}

TEST_F(RelayServiceTest, FailureServesTheCachedPageUpToOneDayOld)
{
    struct Age {
        int64_t seconds;
        bool served;
    };
    const Age ages[] = {{kFresh, true}, {2 * 60 * 60, true}, {kStale, true}, {kStale + 1, false}};
    for (const FailureCase& c : forecastFailures()) {
        for (const Age& age : ages) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(age.seconds) + " s");
            TempFolder own;
            now = kStart;
            upstream.script(kForecastPrefix, httpAnswer(200, forecastJson().dump()));
            auto service = makeService(own.str());
            const relay::Answer good = service->page("FR74093");
            ASSERT_EQ(good.status, 200);

            upstream.script(kForecastPrefix, c.result);
            now = kStart + age.seconds;
            const int callsBefore = upstream.calls(kForecastPrefix);
            const relay::Answer answer = service->page("FR74093");
            EXPECT_EQ(upstream.calls(kForecastPrefix), callsBefore + 1);
            if (age.served) {
                EXPECT_EQ(answer.status, 200);
                EXPECT_EQ(answer.maxAge, 60);
                EXPECT_EQ(answer.body, good.body);
            } else {
                EXPECT_EQ(answer.status, 502);
                EXPECT_TRUE(isOneLine(answer.body)) << answer.body;
            }
        }
    }
}

TEST_F(RelayServiceTest, UpstreamTextReachesTheLogOnOneLine)
{
    upstream.script(kForecastPrefix, httpAnswer(429, errorJson("slow down\r\nFAKE: injected " + std::string(500, 'x'))));
    auto service = makeService();
    service->page("FR74093");
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find_first_of("\r\n"), std::string::npos);
    EXPECT_LT(lines[0].size(), 400u);
}

// ---- Pictures --------------------------------------------------------------------------------

TEST_F(RelayServiceTest, PicturesAreTheEmbeddedBytesByExactName)
{
    auto service = makeService();
    const std::string expected =
        testsupport::readBytes(std::filesystem::path(CIRRANE_SOURCE_DIR) / "data/relais/pictos/p-pluie.gif");
    ASSERT_FALSE(expected.empty());
    const relay::Answer gif = service->picture("p-pluie.gif");
    EXPECT_EQ(gif.status, 200);
    EXPECT_EQ(gif.contentType, "image/gif");
    EXPECT_EQ(gif.maxAge, 86400);
    EXPECT_TRUE(gif.body == expected);

    for (const std::string name : {"../x.gif", "p-pluie.gif/../", "", "P-PLUIE.GIF", "p-pluie.gif ", "/p-pluie.gif",
                                   "pictos/p-pluie.gif", "p-pluie", "p-pluie.gif%00"}) {
        SCOPED_TRACE(name);
        const relay::Answer answer = service->picture(name);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_TRUE(isOneLine(answer.body));
    }
    EXPECT_EQ(service->picture(std::string("p-pluie.gif\0", 12)).status, 404);
    EXPECT_EQ(upstream.totalCalls(), 0);
}

} // namespace

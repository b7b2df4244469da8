// Which point each place's forecast is asked at: centres, town halls, merged communes, places that share a point.
#include "service_test_fixture.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace relay_test;

// ---- Which place, which centre, which names ----------------------------------------------

TEST_F(RelayServiceTest, DelegatedCommuneTakesItsChefLieuCentreAndStationName)
{
    auto service = makeService();
    const relay::Answer answer = service->page("FR74093");

    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.contentType, "text/html; charset=windows-1252");
    EXPECT_EQ(answer.maxAge, kFresh);
    EXPECT_EQ(upstream.urls(),
              (std::vector<std::string>{geoUrl("74010"),
                                        relay::forecastUrl(kForecastBase, 45.8992, 6.1167, "Europe/Paris")}));

    const Forecast f = scrape(answer);
    EXPECT_EQ(f.Town, "Cran-Gevrier");
    EXPECT_EQ(f.Station, "Annecy ");
    EXPECT_EQ(f.Update, "17/12/2026 \xE0 14h15");
    EXPECT_EQ(f.Sun, "lever 08h20 - coucher 16h50 ");
    EXPECT_NE(f.Temperatures.find("maxi 9"), std::string::npos) << f.Temperatures;
    EXPECT_NE(answer.body.find("Annecy (74)"), std::string::npos);
    EXPECT_TRUE(log().empty());
}

TEST_F(RelayServiceTest, CorsicanCodeAsksTheCentreUnderItsOfficialCode)
{
    auto service = makeService();
    const relay::Answer answer = service->page("FR20004");

    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(upstream.urls(),
              (std::vector<std::string>{geoUrl("2A004"),
                                        relay::forecastUrl(kForecastBase, 41.9272, 8.7376, "Europe/Paris")}));
    const Forecast f = scrape(answer);
    EXPECT_EQ(f.Town, "Ajaccio");
    EXPECT_EQ(f.Station, "Ajaccio ");
    EXPECT_NE(answer.body.find("Ajaccio (2A)"), std::string::npos);
}

TEST_F(RelayServiceTest, AnOverseasPlaceIsAskedAndDatedInItsOwnZone)
{
    upstream.script(geoUrl("97101"), httpAnswer(200, communeJson("Les Abymes", "97101", -61.4773, 16.2711)));
    const std::string url = relay::forecastUrl(kForecastBase, 16.2711, -61.4773, "America/Guadeloupe");
    upstream.script(url, httpAnswer(200, testsupport::forecastAnswer(kStart, "America/Guadeloupe").dump()));
    auto service = makeService();
    const relay::Answer answer = service->page("FR97101");

    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(upstream.urls(), (std::vector<std::string>{geoUrl("97101"), url}));
    EXPECT_NE(url.find("&timezone=America%2FGuadeloupe&"), std::string::npos) << url;
    // 14:15 in Paris is 09:15 in Guadeloupe.
    const Forecast f = scrape(answer);
    EXPECT_EQ(f.Update, "17/12/2026 \xE0 09h15");
    EXPECT_EQ(f.Time, (std::array<std::string, 4>{"12h00", "18h00", "00h00", "06h00"}));
    EXPECT_EQ(f.Sun, "lever 08h20 - coucher 16h50 ");
}

TEST_F(RelayServiceTest, MalformedAndUnknownCodesAre404WithoutAnyUpstreamCall)
{
    auto service = makeService();
    const std::string cases[] = {"",          "FR",        "FR7409",   "FR740930",  "fr74093",    "FR7409a",
                                 " FR74093",  "FR74093 ",  "FR-7409",  "FR+7409",   "74093",      "FRFR74093",
                                 "FR7409\xD9", "FR\xEF\xBC\x97" "4093", std::string("FR74093\0", 8),
                                 "FR00000",   "FR99999",   "FR20A04",  "FR2A004",   "FR98735"};
    for (const std::string& lieuId : cases) {
        SCOPED_TRACE("LIEUID=" + lieuId);
        const relay::Answer answer = service->page(lieuId);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
        EXPECT_TRUE(isOneLine(answer.body)) << answer.body;
    }
    EXPECT_EQ(upstream.totalCalls(), 0);
}

TEST_F(RelayServiceTest, CentreFailuresFailThePage)
{
    const FailureCase cases[] = {
        {"404", httpAnswer(404, R"({"message":"Commune non trouvée"})"), "404", false},
        {"no centre", httpAnswer(200, R"({"nom":"Annecy","code":"74010"})"), "centre", false},
        {"centre not a point", httpAnswer(200, R"({"nom":"Annecy","centre":{"type":"Polygon","coordinates":[]}})"),
         "Point", false},
        {"502", httpAnswer(502, ""), "502", true},
        {"no answer", noAnswer("Could not resolve host"), "Could not resolve host", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        logLines.clear();
        upstream.script(geoUrl("74010"), c.result);
        upstream.script(relay::formerCommuneUrl(kGeoBase, "74010"), httpAnswer(200, "[]"));
        auto service = makeService(own.str());

        const int forecastsBefore = upstream.calls(kForecastPrefix);
        EXPECT_EQ(service->page("FR74093").status, 502);
        EXPECT_EQ(upstream.calls(kForecastPrefix), forecastsBefore);
        const std::vector<std::string> lines = log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("74093"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("74010"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];

        // A failed centre is asked again once its rest is over; a centre the service does not
        // know is left alone for a day, and said once.
        // (A code no current commune has is asked as a former one too: two calls.)
        const bool unknown = std::string(c.name) == "404";
        const int geoBefore = upstream.calls(kGeoBase);
        now += 3600;
        service->page("FR74093");
        EXPECT_EQ(upstream.calls(kGeoBase), geoBefore + (unknown ? 0 : 1));
        if (unknown) {
            EXPECT_EQ(makeService(own.str())->page("FR74093").status, 502);
            now += 24 * 3600 - 3600;
            service->page("FR74093");
            EXPECT_EQ(upstream.calls(kGeoBase), geoBefore + 2);
            EXPECT_EQ(log().size(), 2u);
        }
        now = kStart;
    }
    upstream.script(geoUrl("74010"), httpAnswer(200, communeJson("Annecy", "74010", 6.1167, 45.8992)));
}

// ---- One forecast per point ------------------------------------------------------------------

TEST_F(RelayServiceTest, PlacesOfOnePointShareItsForecastAndArrondissementsAskTheirOwnCentreFirst)
{
    upstream.script(geoUrl("75101"), httpAnswer(200, communeJson("Paris 1er Arrondissement", "75101", 2.3364, 48.8626)));
    upstream.script(geoUrl("75102"), httpAnswer(404, R"({"code":404,"message":"Commune non trouvée"})"));
    upstream.script(geoUrl("75056"), httpAnswer(200, communeJson("Paris", "75056", 2.3472, 48.8589)));
    auto service = makeService();

    EXPECT_EQ(scrape(service->page("FR74010")).Station, "Annecy ");
    EXPECT_EQ(scrape(service->page("FR74093")).Station, "Annecy ");
    EXPECT_EQ(upstream.calls(kForecastPrefix), 1);

    const relay::Answer own = service->page("FR75101");
    ASSERT_EQ(own.status, 200);
    EXPECT_NE(scrape(own).Station.find("Paris 1er Arrondissement"), std::string::npos) << scrape(own).Station;
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 48.8626, 2.3364, "Europe/Paris")), 1);

    const relay::Answer city = service->page("FR75102");
    ASSERT_EQ(city.status, 200);
    EXPECT_EQ(scrape(city).Town.find("Paris 2e"), 0u) << scrape(city).Town;
    EXPECT_EQ(scrape(city).Station, "Paris ");
    EXPECT_EQ(service->page("FR75056").body.find("Paris 2e"), std::string::npos);
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 48.8589, 2.3472, "Europe/Paris")), 1);

    // The unknown arrondissement is not asked again, and was said once.
    now += kFresh;
    EXPECT_EQ(service->page("FR75102").status, 200);
    EXPECT_EQ(upstream.calls(geoUrl("75102")), 1);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("75102"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("404"), std::string::npos) << lines[0];
}

TEST_F(RelayServiceTest, TheForecastIsForTheTownHallAndAMergedCommuneTakesItsNewOne)
{
    // Annecy's answer with its town hall: the forecast is asked there, not at the centre.
    nlohmann::json annecy = nlohmann::json::parse(communeJson("Annecy", "74010", 6.1167, 45.8992));
    annecy["mairie"] = {{"type", "Point"}, {"coordinates", {6.1294, 45.8993}}};
    upstream.script(geoUrl("74010"), httpAnswer(200, annecy.dump()));
    // Ajaccio's code is no current commune's any more: the commune it merged into answers for it.
    upstream.script(geoUrl("2A004"), httpAnswer(404, ""));
    nlohmann::json merged = nlohmann::json::parse(communeJson("Ajaccio-et-Environs", "2A777", 8.70, 41.95));
    merged["mairie"] = {{"type", "Point"}, {"coordinates", {8.7365, 41.9192}}};
    upstream.script(relay::formerCommuneUrl(kGeoBase, "2A004"), httpAnswer(200, nlohmann::json::array({merged}).dump()));

    auto service = makeService();
    EXPECT_EQ(service->page("FR74093").status, 200);
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 45.8993, 6.1294, "Europe/Paris")), 1);
    EXPECT_EQ(service->page("FR20004").status, 200);
    EXPECT_EQ(upstream.calls(relay::forecastUrl(kForecastBase, 41.9192, 8.7365, "Europe/Paris")), 1);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("2A004 is now part of Ajaccio-et-Environs"), std::string::npos) << lines[0];

    // Remembered as other coordinates are: a restarted relay asks neither again.
    const int geoBefore = upstream.calls(kGeoBase);
    now += kStale;
    auto again = makeService();
    EXPECT_EQ(again->page("FR74093").status, 200);
    EXPECT_EQ(again->page("FR20004").status, 200);
    EXPECT_EQ(upstream.calls(kGeoBase), geoBefore);

    // Merged into several communes: not a place the relay can forecast, and left alone a day.
    TempFolder own;
    upstream.script(relay::formerCommuneUrl(kGeoBase, "2A004"),
                    httpAnswer(200, nlohmann::json::array({merged, merged}).dump()));
    auto split = makeService(own.str());
    EXPECT_EQ(split->page("FR20004").status, 502);
    EXPECT_EQ(split->page("FR20004").status, 502);
    EXPECT_EQ(upstream.calls(relay::formerCommuneUrl(kGeoBase, "2A004")), 2);
    upstream.script(geoUrl("2A004"), httpAnswer(200, communeJson("Ajaccio", "2A004", 8.7376, 41.9272)));
}

} // namespace

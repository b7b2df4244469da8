// The relay's upstream addresses, the commune centre answer and the forecast service's error answers.
#include "relay/core/open_meteo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Json = nlohmann::json;

TEST(RelayUpstreamAddresses, Commune)
{
    EXPECT_EQ(relay::communeUrl("https://geo.api.gouv.fr/", "74010"),
              "https://geo.api.gouv.fr/communes/74010?fields=nom,centre,mairie");
    EXPECT_EQ(relay::communeUrl("http://127.0.0.1:9/geo/", "2A004"), "http://127.0.0.1:9/geo/communes/2A004?fields=nom,centre,mairie");
    // A code is never more than letters and digits; anything else cannot change the address's shape.
    EXPECT_EQ(relay::communeUrl("http://g/", "74/../x?y"), "http://g/communes/74%2F..%2Fx%3Fy?fields=nom,centre,mairie");
    EXPECT_EQ(relay::formerCommuneUrl("http://g/", "2A004"), "http://g/communes?ancienCode=2A004&fields=nom,centre,mairie");
    EXPECT_EQ(relay::formerCommuneUrl("http://g/", "1&x=2"), "http://g/communes?ancienCode=1%26x%3D2&fields=nom,centre,mairie");
}

TEST(RelayUpstreamAddresses, ForecastWithFourDecimals)
{
    // Nine variables, no "current" block: each call counts as one against the upstream's limits.
    const std::string series = "&hourly=temperature_2m,weather_code,wind_speed_10m,wind_direction_10m"
                               "&daily=weather_code,temperature_2m_max,temperature_2m_min,sunrise,sunset";
    EXPECT_EQ(relay::forecastUrl("https://api.open-meteo.com/", 45.8992, 6.1167, "Europe/Paris"),
              "https://api.open-meteo.com/v1/meteofrance?latitude=45.8992&longitude=6.1167" + series +
                  "&timezone=Europe%2FParis&timeformat=unixtime&forecast_days=3");
    const std::vector<std::tuple<double, double, std::string>> cases = {
        {41.91916, 8.73863, "latitude=41.9192&longitude=8.7386"},
        {-21.115141, 55.536384, "latitude=-21.1151&longitude=55.5364"},
        {16.2411, -61.5331, "latitude=16.2411&longitude=-61.5331"},
        {0, -0.00004, "latitude=0.0000&longitude=0.0000"},
        {-0.00004, -0.00006, "latitude=0.0000&longitude=-0.0001"},
        {90, -180, "latitude=90.0000&longitude=-180.0000"},
        {48.85, 2.35, "latitude=48.8500&longitude=2.3500"},
    };
    for (const auto& [latitude, longitude, coordinates] : cases)
        EXPECT_EQ(relay::forecastUrl("http://f/", latitude, longitude, "Indian/Reunion"),
                  "http://f/v1/meteofrance?" + coordinates + series +
                      "&timezone=Indian%2FReunion&timeformat=unixtime&forecast_days=3");
}

TEST(RelayUpstreamAddresses, ForecastZoneCannotChangeTheAddressesShape)
{
    const std::string start = "http://f/v1/meteofrance?latitude=16.2411&longitude=-61.5331"
                              "&hourly=temperature_2m,weather_code,wind_speed_10m,wind_direction_10m"
                              "&daily=weather_code,temperature_2m_max,temperature_2m_min,sunrise,sunset";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"America/St_Barthelemy", "&timezone=America%2FSt_Barthelemy&timeformat=unixtime&forecast_days=3"},
        {"x&apikey=stolen", "&timezone=x%26apikey%3Dstolen&timeformat=unixtime&forecast_days=3"},
    };
    for (const auto& [zone, end] : cases)
        EXPECT_EQ(relay::forecastUrl("http://f/", 16.2411, -61.5331, zone), start + end) << zone;
}

TEST(RelayCommuneAnswer, TheCentreIsLongitudeThenLatitude)
{
    std::string why;
    const auto centre = relay::parseCommuneAnswer(
        R"({"nom": "Annecy", "code": "74010", "centre": {"type": "Point", "coordinates": [6.1167, 45.8992]}})", why);
    ASSERT_TRUE(centre) << why;
    EXPECT_DOUBLE_EQ(centre->latitude, 45.8992);
    EXPECT_DOUBLE_EQ(centre->longitude, 6.1167);
    EXPECT_EQ(centre->name, "Annecy");

    // The name is only for the log: without it the centre still serves; whole numbers are numbers.
    const auto unnamed = relay::parseCommuneAnswer(R"({"nom": 7, "centre": {"type": "Point", "coordinates": [-180, 90]}})", why);
    ASSERT_TRUE(unnamed) << why;
    EXPECT_EQ(unnamed->name, "");
    EXPECT_DOUBLE_EQ(unnamed->latitude, 90);
    EXPECT_DOUBLE_EQ(unnamed->longitude, -180);
    EXPECT_TRUE(relay::parseCommuneAnswer(R"({"centre": {"type": "Point", "coordinates": [0, 0]}})", why));
}

TEST(RelayCommuneAnswer, TheTownHallIsTakenBeforeTheCentre)
{
    // Chamonix: the commune's centre lies high on the massif, its town hall in the valley.
    const Json both = {{"nom", "Chamonix-Mont-Blanc"},
                       {"centre", {{"type", "Point"}, {"coordinates", {6.9218, 45.9163}}}},
                       {"mairie", {{"type", "Point"}, {"coordinates", {6.8694, 45.9237}}}}};
    std::string why;
    const auto hall = relay::parseCommuneAnswer(both.dump(), why);
    ASSERT_TRUE(hall) << why;
    EXPECT_TRUE(hall->townHall);
    EXPECT_DOUBLE_EQ(hall->latitude, 45.9237);
    EXPECT_DOUBLE_EQ(hall->longitude, 6.8694);

    // Without a town hall, or with one that is no point on Earth, the centre serves.
    std::vector<Json> answers(3, both);
    answers[0].erase("mairie");
    answers[1]["mairie"] = nullptr;
    answers[2]["mairie"]["coordinates"] = {200, 45};
    for (const Json& answer : answers) {
        const auto centre = relay::parseCommuneAnswer(answer.dump(), why);
        ASSERT_TRUE(centre) << why;
        EXPECT_FALSE(centre->townHall) << answer.dump();
        EXPECT_DOUBLE_EQ(centre->latitude, 45.9163) << answer.dump();
    }
}

TEST(RelayCommuneAnswer, AFormerCommuneIsFoundInExactlyOneCommune)
{
    const Json annecy = {{"nom", "Annecy"},
                         {"centre", {{"type", "Point"}, {"coordinates", {6.1167, 45.8992}}}},
                         {"mairie", {{"type", "Point"}, {"coordinates", {6.1294, 45.8993}}}}};
    std::string why;
    int communes = 9;
    const auto merged = relay::parseFormerCommuneAnswer(Json::array({annecy}).dump(), why, communes);
    ASSERT_TRUE(merged) << why;
    EXPECT_EQ(communes, 1);
    EXPECT_EQ(merged->name, "Annecy");
    EXPECT_DOUBLE_EQ(merged->longitude, 6.1294);

    const struct {
        std::string body;
        int communes;
    } refused[] = {
        {"[]", 0},
        {Json::array({annecy, annecy}).dump(), 2},
        {annecy.dump(), -1}, // one commune, not a list of them
        {"[{\"nom\": \"Nowhere\"}]", 1},
        {"not JSON", -1},
    };
    for (const auto& c : refused) {
        why.clear();
        EXPECT_FALSE(relay::parseFormerCommuneAnswer(c.body, why, communes)) << c.body;
        EXPECT_EQ(communes, c.communes) << c.body;
        EXPECT_FALSE(why.empty()) << c.body;
    }
}

TEST(RelayCommuneAnswer, Unusable)
{
    const Json good = {{"nom", "Annecy"}, {"code", "74010"},
                       {"centre", {{"type", "Point"}, {"coordinates", {6.1167, 45.8992}}}}};
    std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{\"centre\":"},
        {"empty", ""},
        {"an array", "[6.1167, 45.8992]"},
        {"null", "null"},
    };
    const std::vector<std::pair<std::string, std::function<void(Json&)>>> changes = {
        {"no centre", [](Json& a) { a.erase("centre"); }},
        {"no centre, an unusable town hall", [](Json& a) { a.erase("centre"); a["mairie"] = {{"type", "Point"}}; }},
        {"centre null", [](Json& a) { a["centre"] = nullptr; }},
        {"centre an array", [](Json& a) { a["centre"] = {6.1, 45.9}; }},
        {"no type", [](Json& a) { a["centre"].erase("type"); }},
        {"type Polygon", [](Json& a) { a["centre"]["type"] = "Polygon"; }},
        {"type lower case", [](Json& a) { a["centre"]["type"] = "point"; }},
        {"no coordinates", [](Json& a) { a["centre"].erase("coordinates"); }},
        {"coordinates null", [](Json& a) { a["centre"]["coordinates"] = nullptr; }},
        {"one coordinate", [](Json& a) { a["centre"]["coordinates"] = {6.1}; }},
        {"three coordinates", [](Json& a) { a["centre"]["coordinates"] = {6.1, 45.9, 400}; }},
        {"a coordinate as text", [](Json& a) { a["centre"]["coordinates"][1] = "45.9"; }},
        {"a null coordinate", [](Json& a) { a["centre"]["coordinates"][0] = nullptr; }},
        {"coordinates an object", [](Json& a) { a["centre"]["coordinates"] = {{"lat", 45.9}, {"lon", 6.1}}; }},
        {"latitude above 90", [](Json& a) { a["centre"]["coordinates"][1] = 90.0001; }},
        {"latitude below -90", [](Json& a) { a["centre"]["coordinates"][1] = -91; }},
        {"longitude above 180", [](Json& a) { a["centre"]["coordinates"][0] = 180.5; }},
        {"longitude below -180", [](Json& a) { a["centre"]["coordinates"][0] = -1e300; }},
        {"latitude and longitude swapped", [](Json& a) { a["centre"]["coordinates"] = {45.9, 120.0}; }},
    };
    for (const auto& [what, change] : changes) {
        Json a = good;
        change(a);
        cases.push_back({what, a.dump()});
    }

    std::string why;
    ASSERT_TRUE(relay::parseCommuneAnswer(good.dump(), why)) << why;
    for (const auto& [what, text] : cases) {
        why.clear();
        EXPECT_FALSE(relay::parseCommuneAnswer(text, why)) << what;
        EXPECT_FALSE(why.empty()) << what;
        EXPECT_EQ(why.find('\n'), std::string::npos) << what;
    }
}

TEST(RelayErrorAnswer, TheReasonOnOneShortLine)
{
    EXPECT_EQ(relay::upstreamErrorReason(R"({"error": true, "reason": "Latitude must be in range of -90 to 90°. Given: 91.0."})"),
              "Latitude must be in range of -90 to 90\xC2\xB0. Given: 91.0.");
    EXPECT_EQ(relay::upstreamErrorReason(R"({"error": true, "reason": "first line\nsecond line"})"), "first line");
    EXPECT_EQ(relay::upstreamErrorReason(R"({"error": true, "reason": "a\tb\u0001c\r\nd"})"), "a b c");

    // 199 ASCII bytes then "é" (two bytes): the cut at 200 would split it, so it goes whole.
    const std::string longReason = std::string(199, 'x') + "\xC3\xA9" + std::string(50, 'y');
    const std::string cut = relay::upstreamErrorReason(Json{{"error", true}, {"reason", longReason}}.dump());
    EXPECT_EQ(cut, std::string(199, 'x'));
    const std::string ascii = relay::upstreamErrorReason(Json{{"error", true}, {"reason", std::string(500, 'z')}}.dump());
    EXPECT_EQ(ascii, std::string(200, 'z'));

    // An error answer always says something, even without a reason.
    for (const char* text : {R"({"error": true})", R"({"error": true, "reason": null})", R"({"error": true, "reason": ""})",
                             R"({"error": true, "reason": "\nhidden"})"})
        EXPECT_FALSE(relay::upstreamErrorReason(text).empty()) << text;
}

TEST(RelayErrorAnswer, OtherAnswersAreNoError)
{
    for (const char* text : {"", "{", "null", "[true]", R"({"error": false, "reason": "none"})",
                             R"({"error": "true", "reason": "text"})", R"({"error": 1, "reason": "text"})",
                             R"({"reason": "alone"})", R"({"latitude": 45.9, "current": {}})"})
        EXPECT_EQ(relay::upstreamErrorReason(text), "") << text;
}

} // namespace

// The relay's page values from a forecast answer: the value table, slots, night pictures, nulls, and what is unusable.
#include "relay/core/french_date.h"
#include "relay/core/open_meteo.h"
#include "relay/core/page_numbers.h"
#include "relay/core/page_writer.h"
#include "relay/core/weather_pictures.h"
#include "viewer/core/forecast.h"

#include <date/tz.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Json = nlohmann::json;
using relay::PageValues;

const relay::PlaceNames kAnnecy{74010, "74", "Annecy", "Annecy"};
constexpr char kParis[] = "Europe/Paris";

// ---- A forecast answer from a compact description ----------------------------------------
//
// An answer comes with the place's zone and the relay's "now", as the relay hands them over.
// It is built the way the upstream builds one when asked with timeformat=unixtime at now: one UTC
// offset, the zone's at now, cuts the days and is given as utc_offset_seconds; each day has 24
// hourly instants from its midnight by that offset, and one daily entry. Every hour's temperature
// is day * 100 + hour of its true local time (18h00 on the 31st is 3118), so a slot's temperature
// tells which instant it was taken from; the rest is fair weather (code 0, 10 km/h from the north,
// sun from 08:00 to 17:00 true local time). Cases then set what they look at with setHour and
// setDay, in local wall times.

struct Answer {
    Json json;
    int64_t now = 0;
    std::string zone = kParis;
};

int64_t secondsOf(const date::sys_seconds& instant)
{
    return instant.time_since_epoch().count();
}

date::local_seconds wallTime(const std::string& text)
{
    int year = 0, hour = 0, minute = 0;
    unsigned month = 0, day = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%u-%uT%d:%d", &year, &month, &day, &hour, &minute), 5) << text;
    const date::year_month_day ymd = date::year(year) / date::month(month) / date::day(day);
    EXPECT_TRUE(ymd.ok()) << text;
    return date::local_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

// A local wall time "YYYY-MM-DDTHH:MM" of a zone as an instant (its first coming when it comes twice).
int64_t instantOf(const std::string& zone, const std::string& wall)
{
    return secondsOf(date::locate_zone(zone)->to_sys(wallTime(wall), date::choose::earliest));
}

// "2027-03-27T13:15Z" as an instant.
int64_t utc(const std::string& text)
{
    return secondsOf(date::sys_seconds(wallTime(text.substr(0, 16)).time_since_epoch()));
}

// The days are the local dates "YYYY-MM-DD" the answer covers; none: the three from now's, as the
// upstream gives them.
Answer forecastAnswerAt(int64_t now, const std::string& zone, std::vector<std::string> days = {})
{
    const date::time_zone* tz = date::locate_zone(zone);
    const int64_t offset = tz->get_info(date::sys_seconds(std::chrono::seconds(now))).offset.count();
    std::vector<int64_t> dayStarts;
    if (days.empty()) {
        for (int d = 0; d < 3; ++d)
            dayStarts.push_back(((now + offset) / 86400 + d) * 86400 - offset);
    }
    for (const std::string& day : days)
        dayStarts.push_back(utc(day + "T00:00Z") - offset);

    Json hourly = {{"time", Json::array()},           {"temperature_2m", Json::array()},
                   {"weather_code", Json::array()},   {"wind_speed_10m", Json::array()},
                   {"wind_direction_10m", Json::array()}};
    Json daily = {{"time", Json::array()},    {"weather_code", Json::array()}, {"temperature_2m_max", Json::array()},
                  {"temperature_2m_min", Json::array()}, {"sunrise", Json::array()}, {"sunset", Json::array()}};
    for (int64_t start : dayStarts) {
        for (int hour = 0; hour < 24; ++hour) {
            const int64_t at = start + hour * 3600;
            const date::local_seconds wall = tz->to_local(date::sys_seconds(std::chrono::seconds(at)));
            const date::local_days wallDay = date::floor<date::days>(wall);
            const auto dayOfMonth = static_cast<unsigned>(date::year_month_day(wallDay).day());
            const auto wallHour = std::chrono::duration_cast<std::chrono::hours>(wall - wallDay).count();
            hourly["time"].push_back(at);
            hourly["temperature_2m"].push_back(dayOfMonth * 100 + wallHour);
            hourly["weather_code"].push_back(0);
            hourly["wind_speed_10m"].push_back(10.0);
            hourly["wind_direction_10m"].push_back(0);
        }
        const date::sys_days day = date::floor<date::days>(date::sys_seconds(std::chrono::seconds(start + offset)));
        const std::string date = date::format("%F", day);
        daily["time"].push_back(start);
        daily["weather_code"].push_back(0);
        daily["temperature_2m_max"].push_back(10.0);
        daily["temperature_2m_min"].push_back(0.0);
        daily["sunrise"].push_back(instantOf(zone, date + "T08:00"));
        daily["sunset"].push_back(instantOf(zone, date + "T17:00"));
    }
    Answer a;
    a.now = now;
    a.zone = zone;
    a.json = {{"latitude", 45.9},
              {"longitude", 6.12},
              {"generationtime_ms", 0.05},
              {"utc_offset_seconds", offset},
              {"timezone", zone},
              {"timezone_abbreviation", "GMT+1"},
              {"elevation", 448.0},
              {"hourly_units",
               {{"time", "unixtime"},
                {"temperature_2m", "\xC2\xB0" "C"},
                {"weather_code", "wmo code"},
                {"wind_speed_10m", "km/h"},
                {"wind_direction_10m", "\xC2\xB0"}}},
              {"hourly", hourly},
              {"daily_units",
               {{"time", "unixtime"},
                {"weather_code", "wmo code"},
                {"temperature_2m_max", "\xC2\xB0" "C"},
                {"temperature_2m_min", "\xC2\xB0" "C"},
                {"sunrise", "unixtime"},
                {"sunset", "unixtime"}}},
              {"daily", daily}};
    return a;
}

// now is a local wall time of the zone.
Answer forecastAnswer(const std::string& now, const std::vector<std::string>& days, const std::string& zone = kParis)
{
    return forecastAnswerAt(instantOf(zone, now), zone, days);
}

size_t indexOf(const Json& times, int64_t instant, const std::string& what)
{
    for (size_t i = 0; i < times.size(); ++i)
        if (times[i] == instant)
            return i;
    ADD_FAILURE() << what << " is not in the answer";
    return 0;
}

void setHour(Answer& a, const std::string& wall, const Json& values)
{
    const size_t i = indexOf(a.json["hourly"]["time"], instantOf(a.zone, wall), wall);
    for (const auto& [name, value] : values.items())
        a.json["hourly"][name][i] = value;
}

// Sunrise and sunset are given as local wall times "YYYY-MM-DDTHH:MM" (or null).
void setDay(Answer& a, const std::string& day, const Json& values)
{
    const int64_t start = utc(day + "T00:00Z") - a.json["utc_offset_seconds"].get<int64_t>();
    const size_t i = indexOf(a.json["daily"]["time"], start, day);
    for (const auto& [name, value] : values.items()) {
        const bool wall = (name == "sunrise" || name == "sunset") && value.is_string();
        a.json["daily"][name][i] = wall ? Json(instantOf(a.zone, value.get<std::string>())) : value;
    }
}

std::optional<PageValues> pageValues(const Answer& a, std::string& why, const relay::PlaceNames& place = kAnnecy)
{
    return relay::pageValuesFromAnswer(a.json.dump(), place, a.zone, a.now, why);
}

PageValues valuesOf(const Answer& answer, const relay::PlaceNames& place = kAnnecy)
{
    std::string why;
    const std::optional<PageValues> v = pageValues(answer, why, place);
    EXPECT_TRUE(v.has_value()) << why;
    return v.value_or(PageValues{});
}

void expectValues(const PageValues& got, const PageValues& want)
{
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.department, want.department);
    EXPECT_EQ(got.town, want.town);
    EXPECT_EQ(got.station, want.station);
    EXPECT_EQ(got.update, want.update);
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.sun, want.sun);
    EXPECT_EQ(got.temperatures, want.temperatures);
    EXPECT_EQ(got.picture, want.picture);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.slotPicture, want.slotPicture);
    EXPECT_EQ(got.slotTemp, want.slotTemp);
    EXPECT_EQ(got.windDir, want.windDir);
    EXPECT_EQ(got.windSpeed, want.windSpeed);
}

// A winter afternoon: the first slot is after sunset, the next two before the next sunrise.
Answer winterAnswer()
{
    Answer a = forecastAnswer("2026-12-17T14:15", {"2026-12-17", "2026-12-18", "2026-12-19"});
    setDay(a, "2026-12-17",
           {{"weather_code", 3}, {"temperature_2m_min", -2.4}, {"temperature_2m_max", 8.5},
            {"sunrise", "2026-12-17T08:31"}, {"sunset", "2026-12-17T16:52"}});
    setDay(a, "2026-12-18", {{"sunrise", "2026-12-18T08:32"}, {"sunset", "2026-12-18T16:53"}});
    setHour(a, "2026-12-17T18:00",
            {{"temperature_2m", 3.4}, {"weather_code", 1}, {"wind_speed_10m", 12.2}, {"wind_direction_10m", 225}});
    setHour(a, "2026-12-18T00:00",
            {{"temperature_2m", -0.4}, {"weather_code", 0}, {"wind_speed_10m", 5.5}, {"wind_direction_10m", 350}});
    setHour(a, "2026-12-18T06:00",
            {{"temperature_2m", -2.5}, {"weather_code", 71}, {"wind_speed_10m", 0}, {"wind_direction_10m", 90}});
    setHour(a, "2026-12-18T12:00",
            {{"temperature_2m", 1.5}, {"weather_code", 2}, {"wind_speed_10m", 20.49}, {"wind_direction_10m", 135}});
    return a;
}

PageValues winterValues()
{
    PageValues v;
    v.code = 74010;
    v.department = "74";
    v.town = "Annecy";
    v.station = "Annecy";
    v.date = "jeudi 17 d\xE9" "cembre";
    v.update = "17/12/2026 \xE0 14h15";
    v.sun = "lever 08h31 - coucher 16h52";
    v.temperatures = "mini -2\xB0" "C / maxi 9\xB0" "C";
    v.picture = "pictos/j-couvert.gif";
    v.time = {"18h00", "00h00", "06h00", "12h00"};
    // Snow has no night picture: the 06h00 slot, before sunrise, keeps the day one.
    v.slotPicture = {"pictos/p-peu-nuageux-nuit.gif", "pictos/p-clair-nuit.gif", "pictos/p-neige.gif",
                     "pictos/p-nuageux.gif"};
    v.slotTemp = {"3", "0", "-3", "2"};
    v.windDir = {"SO", "N", "E", "SE"};
    v.windSpeed = {"12 km/h", "6 km/h", "0 km/h", "20 km/h"};
    return v;
}

TEST(RelayPageValues, WinterAfternoon)
{
    expectValues(valuesOf(winterAnswer()), winterValues());
}

TEST(RelayPageValues, SummerDawnInDaylightSavingTime)
{
    Answer a = forecastAnswer("2026-07-14T05:40", {"2026-07-14", "2026-07-15", "2026-07-16"});
    setDay(a, "2026-07-14",
           {{"weather_code", 1}, {"temperature_2m_min", 14.5}, {"temperature_2m_max", 29.5},
            {"sunrise", "2026-07-14T06:05"}, {"sunset", "2026-07-14T21:50"}});
    setDay(a, "2026-07-15", {{"sunrise", "2026-07-15T06:06"}, {"sunset", "2026-07-15T21:49"}});
    setHour(a, "2026-07-14T06:00",
            {{"temperature_2m", 15.2}, {"weather_code", 0}, {"wind_speed_10m", 3.1}, {"wind_direction_10m", 22.5}});
    setHour(a, "2026-07-14T12:00",
            {{"temperature_2m", 26.5}, {"weather_code", 80}, {"wind_speed_10m", 15}, {"wind_direction_10m", 180}});
    setHour(a, "2026-07-14T18:00",
            {{"temperature_2m", 27.9}, {"weather_code", 95}, {"wind_speed_10m", 30.5}, {"wind_direction_10m", 270}});
    setHour(a, "2026-07-15T00:00",
            {{"temperature_2m", 18}, {"weather_code", 2}, {"wind_speed_10m", 7.4}, {"wind_direction_10m", 315}});

    PageValues want;
    want.code = 74010;
    want.department = "74";
    want.town = want.station = "Annecy";
    want.date = "mardi 14 juillet";
    want.update = "14/07/2026 \xE0 05h40";
    want.sun = "lever 06h05 - coucher 21h50";
    want.temperatures = "mini 15\xB0" "C / maxi 30\xB0" "C";
    want.picture = "pictos/j-peu-nuageux.gif";
    want.time = {"06h00", "12h00", "18h00", "00h00"};
    // 06h00 is five minutes before sunrise; 18h00 is before the late summer sunset.
    want.slotPicture = {"pictos/p-clair-nuit.gif", "pictos/p-averses.gif", "pictos/p-orage.gif",
                        "pictos/p-nuageux-nuit.gif"};
    want.slotTemp = {"15", "27", "28", "18"};
    want.windDir = {"NE", "S", "O", "NO"};
    want.windSpeed = {"3 km/h", "15 km/h", "31 km/h", "7 km/h"};
    expectValues(valuesOf(a), want);
}

TEST(RelayPageValues, SlotsFromNowRunIntoTheNextDayAndYear)
{
    struct Case {
        const char* now;
        std::vector<std::string> days;
        std::array<std::string, 4> times;
        std::array<std::string, 4> temps; // day * 100 + hour of the hour each slot was taken from
        const char* date;
    };
    const std::vector<Case> cases = {
        {"2026-12-17T14:15", {"2026-12-17", "2026-12-18", "2026-12-19"}, {"18h00", "00h00", "06h00", "12h00"},
         {"1718", "1800", "1806", "1812"}, "jeudi 17 d\xE9" "cembre"},
        {"2026-12-17T12:00", {"2026-12-17", "2026-12-18", "2026-12-19"}, {"12h00", "18h00", "00h00", "06h00"},
         {"1712", "1718", "1800", "1806"}, "jeudi 17 d\xE9" "cembre"},
        {"2026-12-17T00:00", {"2026-12-17", "2026-12-18", "2026-12-19"}, {"00h00", "06h00", "12h00", "18h00"},
         {"1700", "1706", "1712", "1718"}, "jeudi 17 d\xE9" "cembre"},
        {"2026-12-17T18:01", {"2026-12-17", "2026-12-18", "2026-12-19"}, {"00h00", "06h00", "12h00", "18h00"},
         {"1800", "1806", "1812", "1818"}, "jeudi 17 d\xE9" "cembre"},
        {"2026-12-31T19:00", {"2026-12-31", "2027-01-01", "2027-01-02"}, {"00h00", "06h00", "12h00", "18h00"},
         {"100", "106", "112", "118"}, "jeudi 31 d\xE9" "cembre"},
        {"2026-06-30T12:30", {"2026-06-30", "2026-07-01", "2026-07-02"}, {"18h00", "00h00", "06h00", "12h00"},
         {"3018", "100", "106", "112"}, "mardi 30 juin"},
        {"2026-02-28T23:59", {"2026-02-28", "2026-03-01", "2026-03-02"}, {"00h00", "06h00", "12h00", "18h00"},
         {"100", "106", "112", "118"}, "samedi 28 f\xE9vrier"},
        {"2028-02-28T18:00", {"2028-02-28", "2028-02-29", "2028-03-01"}, {"18h00", "00h00", "06h00", "12h00"},
         {"2818", "2900", "2906", "2912"}, "lundi 28 f\xE9vrier"},
        {"2026-06-01T06:00", {"2026-06-01", "2026-06-02", "2026-06-03"}, {"06h00", "12h00", "18h00", "00h00"},
         {"106", "112", "118", "200"}, "lundi 1er juin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const PageValues v = valuesOf(forecastAnswer(c.now, c.days));
        EXPECT_EQ(v.time, c.times);
        EXPECT_EQ(v.slotTemp, c.temps);
        EXPECT_EQ(v.date, c.date);
    }
}

TEST(RelayPageValues, NightPicturesFollowThatDaysSun)
{
    // From 05:00 the slots are 06h00, 12h00, 18h00 on the 17th and 00h00 on the 18th, all clear.
    struct Case {
        const char* what;
        Json sunrise;
        Json sunset;
        std::array<std::string, 4> pictures;
    };
    const std::string day = "pictos/p-clair.gif";
    const std::string night = "pictos/p-clair-nuit.gif";
    const std::vector<Case> cases = {
        {"usual day", "2026-12-17T08:00", "2026-12-17T17:00", {night, day, night, night}},
        {"sunrise at the slot is day", "2026-12-17T06:00", "2026-12-17T17:00", {day, day, night, night}},
        {"a minute before sunrise is night", "2026-12-17T06:01", "2026-12-17T17:00", {night, day, night, night}},
        {"sunset at the slot is day", "2026-12-17T08:00", "2026-12-17T18:00", {night, day, day, night}},
        {"a minute after sunset is night", "2026-12-17T08:00", "2026-12-17T17:59", {night, day, night, night}},
        {"no sunrise: only sunset makes night", nullptr, "2026-12-17T17:00", {day, day, night, night}},
        {"no sunset: only sunrise makes night", "2026-12-17T08:00", nullptr, {night, day, day, night}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = forecastAnswer("2026-12-17T05:00", {"2026-12-17", "2026-12-18", "2026-12-19"});
        setDay(a, "2026-12-17", {{"sunrise", c.sunrise}, {"sunset", c.sunset}});
        EXPECT_EQ(valuesOf(a).slotPicture, c.pictures);
    }

    // 00h00 on the 18th is night by the 18th's sunrise (the usual day above), not by the 17th's
    // sunset; without the 18th's sunrise, or without the 18th at all, it is drawn by day.
    Answer a = forecastAnswer("2026-12-17T05:00", {"2026-12-17", "2026-12-18"});
    setDay(a, "2026-12-18", {{"sunrise", nullptr}});
    EXPECT_EQ(valuesOf(a).slotPicture[3], day);
    for (const char* series : {"time", "weather_code", "temperature_2m_max", "temperature_2m_min", "sunrise", "sunset"})
        a.json["daily"][series].erase(1);
    EXPECT_EQ(valuesOf(a).slotPicture[3], day);
}

TEST(RelayPageValues, NullsAreWrittenAsDashesAndTheNeutralPicture)
{
    Answer a = winterAnswer();
    for (const char* series : {"temperature_2m", "weather_code", "wind_speed_10m", "wind_direction_10m"})
        for (Json& value : a.json["hourly"][series])
            value = nullptr;
    for (const char* series : {"weather_code", "temperature_2m_max", "temperature_2m_min", "sunrise", "sunset"})
        for (Json& value : a.json["daily"][series])
            value = nullptr;

    PageValues want = winterValues();
    want.sun = "lever -- - coucher --";
    want.temperatures = "mini --\xB0" "C / maxi --\xB0" "C";
    want.picture = "pictos/j-inconnu.gif";
    want.slotPicture.fill("pictos/p-inconnu.gif");
    want.slotTemp.fill("--");
    want.windDir.fill("--");
    want.windSpeed.fill("-- km/h");
    expectValues(valuesOf(a), want);

    SCOPED_TRACE("one null among values");
    a = winterAnswer();
    setDay(a, "2026-12-17", {{"sunrise", nullptr}, {"temperature_2m_min", nullptr}});
    const PageValues v = valuesOf(a);
    EXPECT_EQ(v.sun, "lever -- - coucher 16h52");
    EXPECT_EQ(v.temperatures, "mini --\xB0" "C / maxi 9\xB0" "C");
}

TEST(RelayPageValues, WeatherCodesAsTheAnswerWritesThem)
{
    // A code is a number; one that is not a whole known code is drawn with the neutral picture.
    const std::vector<std::pair<Json, std::string>> cases = {
        {3, "pictos/p-couvert.gif"},   {3.0, "pictos/p-couvert.gif"}, {2.5, "pictos/p-inconnu.gif"},
        {4, "pictos/p-inconnu.gif"},   {-1, "pictos/p-inconnu.gif"},  {1e300, "pictos/p-inconnu.gif"},
        {-0.0, "pictos/p-clair.gif"}, {18446744073709551615ull, "pictos/p-inconnu.gif"},
    };
    for (const auto& [code, picture] : cases) {
        SCOPED_TRACE(code.dump());
        Answer a = winterAnswer();
        setHour(a, "2026-12-18T12:00", {{"weather_code", code}});
        EXPECT_EQ(valuesOf(a).slotPicture[3], picture);
    }
}

TEST(RelayPageValues, HostileNumbersAreWrittenWhole)
{
    Answer a = winterAnswer();
    setHour(a, "2026-12-17T18:00",
            {{"temperature_2m", -1e300}, {"wind_speed_10m", 1.7976931348623157e308}, {"wind_direction_10m", 1e300}});
    setDay(a, "2026-12-17", {{"temperature_2m_max", 9223372036854775807LL}});
    const PageValues v = valuesOf(a);
    EXPECT_EQ(v.slotTemp[0].size(), 302u);
    EXPECT_EQ(v.slotTemp[0].rfind("-1000000000000000", 0), 0u);
    EXPECT_EQ(v.windSpeed[0].size(), 309u + 5u);
    EXPECT_EQ(v.temperatures, "mini -2\xB0" "C / maxi 9223372036854775808\xB0" "C");
    const std::set<std::string> sectors = {"N", "NE", "E", "SE", "S", "SO", "O", "NO"};
    EXPECT_EQ(sectors.count(v.windDir[0]), 1u) << v.windDir[0];
}

TEST(RelayPageNumbers, RoundingHalfAwayFromZeroWithoutMinusZero)
{
    const std::vector<std::pair<std::optional<double>, std::string>> cases = {
        {2.5, "3"},   {-2.5, "-3"}, {2.4999, "2"}, {-0.4, "0"}, {-0.0, "0"},  {-0.5, "-1"}, {0.5, "1"},
        {12.2, "12"}, {0.49999999999999994, "0"},  {-17.5, "-18"}, {1e15 + 0.5, "1000000000000001"},
        {std::nullopt, "--"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(relay::roundedText(value), text) << (value ? std::to_string(*value) : "null");
    const std::string huge = relay::roundedText(1e300);
    EXPECT_EQ(huge.size(), 301u);
    EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
}

TEST(RelayPageNumbers, WindSectorsHalfwayGoesClockwise)
{
    const std::vector<std::pair<std::optional<double>, std::string>> cases = {
        {0, "N"},      {22.49, "N"},   {22.5, "NE"},   {45, "NE"},     {67.49, "NE"},  {67.5, "E"},
        {112.5, "SE"}, {157.5, "S"},   {180, "S"},     {202.5, "SO"},  {247.5, "O"},   {270, "O"},
        {292.5, "NO"}, {337.49, "NO"}, {337.5, "N"},   {359.99, "N"},  {360, "N"},     {370, "N"},
        {-10, "N"},    {-22.5, "N"},   {-22.51, "NO"}, {-90, "O"},     {810, "E"},     {-0.0, "N"},
        {std::nullopt, "--"},
    };
    for (const auto& [degrees, sector] : cases)
        EXPECT_EQ(relay::windSectorText(degrees), sector) << (degrees ? std::to_string(*degrees) : "null");
}

TEST(RelayFrenchDate, WeekdaysMonthsAndTheFirst)
{
    using date::year;
    const std::vector<std::pair<date::year_month_day, std::string>> cases = {
        {year(2026) / 1 / 1, "jeudi 1er janvier"},       {year(2026) / 2 / 1, "dimanche 1er f\xE9vrier"},
        {year(2026) / 3 / 29, "dimanche 29 mars"},       {year(2026) / 4 / 1, "mercredi 1er avril"},
        {year(2026) / 5 / 1, "vendredi 1er mai"},        {year(2026) / 6 / 1, "lundi 1er juin"},
        {year(2026) / 7 / 14, "mardi 14 juillet"},       {year(2026) / 8 / 15, "samedi 15 ao\xFBt"},
        {year(2026) / 9 / 10, "jeudi 10 septembre"},     {year(2026) / 10 / 25, "dimanche 25 octobre"},
        {year(2026) / 11 / 2, "lundi 2 novembre"},       {year(2026) / 12 / 17, "jeudi 17 d\xE9" "cembre"},
        {year(2000) / 2 / 29, "mardi 29 f\xE9vrier"},    {year(1900) / 3 / 1, "jeudi 1er mars"},
        {year(2400) / 2 / 29, "mardi 29 f\xE9vrier"},    {year(1) / 1 / 1, "lundi 1er janvier"},
        {year(1969) / 12 / 31, "mercredi 31 d\xE9" "cembre"},
        {year(2026) / 2 / 29, "--"}, // no such day
    };
    for (const auto& [day, text] : cases)
        EXPECT_EQ(relay::frenchDayText(day), text) << day;
}

TEST(RelayFrenchDate, UpdateAndClockTextsDropTheSeconds)
{
    const date::local_seconds wall = wallTime("2027-01-05T00:07") + std::chrono::seconds(59);
    EXPECT_EQ(relay::frenchUpdateText(wall), "05/01/2027 \xE0 00h07");
    EXPECT_EQ(relay::clockText(wall + std::chrono::hours(23)), "23h07");
    EXPECT_EQ(relay::frenchUpdateText(wallTime("1999-12-31T23:59")), "31/12/1999 \xE0 23h59");
}

// ---- Time zones and daylight-saving changes --------------------------------------------

// Each row is the relay asked at an instant (UTC) for a place of a zone, against the answer the
// upstream gives at that instant: one offset for all of it, the one in force then. The local day,
// the update line, the sun and each slot must follow the zone's own clock across its changes;
// a slot's temperature is the local day * 100 + hour of the instant it was taken from.
TEST(RelayPageValues, LocalTimeAcrossDaylightSavingChangesAndOverseas)
{
    struct Case {
        const char* what;
        const char* zone;
        const char* now; // UTC
        const char* date;
        const char* update;
        std::array<std::string, 4> temps;
    };
    const std::vector<Case> cases = {
        // Paris, spring: Sunday 28 March 2027, 02:00 CET becomes 03:00 CEST.
        {"Paris, Saturday before spring", kParis, "2027-03-27T13:15Z", "samedi 27 mars", "27/03/2027 \xE0 14h15",
         {"2718", "2800", "2806", "2812"}},
        {"Paris, spring Sunday before the change", kParis, "2027-03-28T00:30Z", "dimanche 28 mars",
         "28/03/2027 \xE0 01h30", {"2806", "2812", "2818", "2900"}},
        {"Paris, spring Sunday after the change", kParis, "2027-03-28T10:00Z", "dimanche 28 mars",
         "28/03/2027 \xE0 12h00", {"2812", "2818", "2900", "2906"}},
        {"Paris, Monday after spring", kParis, "2027-03-29T07:00Z", "lundi 29 mars", "29/03/2027 \xE0 09h00",
         {"2912", "2918", "3000", "3006"}},
        // Paris, autumn: Sunday 31 October 2027, 03:00 CEST becomes 02:00 CET.
        {"Paris, Saturday before autumn", kParis, "2027-10-30T12:15Z", "samedi 30 octobre", "30/10/2027 \xE0 14h15",
         {"3018", "3100", "3106", "3112"}},
        {"Paris, autumn Sunday before the change", kParis, "2027-10-30T23:30Z", "dimanche 31 octobre",
         "31/10/2027 \xE0 01h30", {"3106", "3112", "3118", "100"}},
        {"Paris, autumn Sunday after the change", kParis, "2027-10-31T11:00Z", "dimanche 31 octobre",
         "31/10/2027 \xE0 12h00", {"3112", "3118", "100", "106"}},
        {"Paris, Monday after autumn", kParis, "2027-11-01T08:00Z", "lundi 1er novembre", "01/11/2027 \xE0 09h00",
         {"112", "118", "200", "206"}},
        // Saint-Pierre-et-Miquelon changes on North American dates: 14 March and 7 November 2027.
        {"Miquelon, Saturday before spring", "America/Miquelon", "2027-03-13T17:15Z", "samedi 13 mars",
         "13/03/2027 \xE0 14h15", {"1318", "1400", "1406", "1412"}},
        {"Miquelon, spring Sunday", "America/Miquelon", "2027-03-14T04:30Z", "dimanche 14 mars",
         "14/03/2027 \xE0 01h30", {"1406", "1412", "1418", "1500"}},
        {"Miquelon, Monday after spring", "America/Miquelon", "2027-03-15T11:00Z", "lundi 15 mars",
         "15/03/2027 \xE0 09h00", {"1512", "1518", "1600", "1606"}},
        {"Miquelon, Saturday before autumn", "America/Miquelon", "2027-11-06T16:15Z", "samedi 6 novembre",
         "06/11/2027 \xE0 14h15", {"618", "700", "706", "712"}},
        {"Miquelon, autumn Sunday", "America/Miquelon", "2027-11-07T15:00Z", "dimanche 7 novembre",
         "07/11/2027 \xE0 12h00", {"712", "718", "800", "806"}},
        {"Miquelon, Monday after autumn", "America/Miquelon", "2027-11-08T12:00Z", "lundi 8 novembre",
         "08/11/2027 \xE0 09h00", {"812", "818", "900", "906"}},
        // No changes, and days that are not Paris's: still the day before, or already the next.
        {"Guadeloupe, Paris's Sunday change", "America/Guadeloupe", "2027-03-28T03:30Z", "samedi 27 mars",
         "27/03/2027 \xE0 23h30", {"2800", "2806", "2812", "2818"}},
        {"Guadeloupe, afternoon", "America/Guadeloupe", "2027-10-31T18:15Z", "dimanche 31 octobre",
         "31/10/2027 \xE0 14h15", {"3118", "100", "106", "112"}},
        {"R\xC3\xA9union, Paris's Saturday evening", "Indian/Reunion", "2027-10-30T20:30Z", "dimanche 31 octobre",
         "31/10/2027 \xE0 00h30", {"3106", "3112", "3118", "100"}},
        {"R\xC3\xA9union, afternoon", "Indian/Reunion", "2027-03-28T10:15Z", "dimanche 28 mars",
         "28/03/2027 \xE0 14h15", {"2818", "2900", "2906", "2912"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PageValues v = valuesOf(forecastAnswerAt(utc(c.now), c.zone));
        EXPECT_EQ(v.date, c.date);
        EXPECT_EQ(v.update, c.update);
        EXPECT_EQ(v.slotTemp, c.temps);
        for (size_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(v.time[slot], c.temps[slot].substr(c.temps[slot].size() - 2) + "h00") << slot;
        // Sunrise and sunset are 08:00 and 17:00 by the zone's own clock, whatever offset the
        // answer was cut with.
        EXPECT_EQ(v.sun, "lever 08h00 - coucher 17h00");
    }
}

// A local hour that a change skips or repeats: no slot hour can meet one in the zones of France,
// so the Azores, whose clocks change at midnight, show the rule: a skipped hour stands for the
// moment the clocks jump, a repeated one for its first coming.
TEST(RelayPageValues, SlotHoursThatAChangeSkipsOrRepeats)
{
    const char* zone = "Atlantic/Azores";
    // 28 March 2027: 00:00 (-01) becomes 01:00 (+00), so 00h00 never shows on the clocks.
    const PageValues spring = valuesOf(forecastAnswerAt(utc("2027-03-27T20:00Z"), zone));
    EXPECT_EQ(spring.time, (std::array<std::string, 4>{"00h00", "06h00", "12h00", "18h00"}));
    EXPECT_EQ(spring.slotTemp, (std::array<std::string, 4>{"2801", "2806", "2812", "2818"}));

    // 31 October 2027: 01:00 (+00) becomes 00:00 (-01), so 00h00 comes at 00:00 and at 01:00 UTC.
    Answer autumn = forecastAnswerAt(utc("2027-10-30T20:00Z"), zone);
    const size_t second = indexOf(autumn.json["hourly"]["time"], utc("2027-10-31T01:00Z"), "the second 00h00");
    autumn.json["hourly"]["temperature_2m"][second] = -99;
    const PageValues v = valuesOf(autumn);
    EXPECT_EQ(v.time, (std::array<std::string, 4>{"00h00", "06h00", "12h00", "18h00"}));
    EXPECT_EQ(v.slotTemp, (std::array<std::string, 4>{"3100", "3106", "3112", "3118"}));
}

// ---- Unusable answers --------------------------------------------------------------------

void expectUnusable(const Answer& a, const std::string& what)
{
    std::string why;
    const std::optional<PageValues> v = pageValues(a, why);
    EXPECT_FALSE(v.has_value()) << what;
    EXPECT_FALSE(why.empty()) << what;
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << what << ": " << why;
}

void expectUnusable(const std::string& text, const std::string& what)
{
    std::string why;
    const std::optional<PageValues> v = relay::pageValuesFromAnswer(text, kAnnecy, kParis, utc("2026-12-17T13:15Z"), why);
    EXPECT_FALSE(v.has_value()) << what;
    EXPECT_FALSE(why.empty()) << what;
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << what << ": " << why;
}

TEST(RelayPageValues, UnusableTexts)
{
    for (const std::string text : {"", "{", "[]", "null", "42", "\"hourly\"", "{\"hourly\":", "{} {}",
                                   "{\"a\": \"\xFF\"}", "{\"hourly\": {\"time\": [1797465600]}}"})
        expectUnusable(text, "text " + text);
}

TEST(RelayPageValues, UnitsOtherThanCelsiusAndKilometresPerHourAreRefused)
{
    const std::vector<std::tuple<const char*, const char*, Json>> cases = {
        {"hourly_units", "temperature_2m", "\xC2\xB0" "F"},
        {"hourly_units", "temperature_2m", "\xE2\x84\x83"}, // the one-character degree Celsius sign
        {"hourly_units", "temperature_2m", "C"},
        {"hourly_units", "temperature_2m", nullptr},
        {"hourly_units", "wind_speed_10m", "m/s"},
        {"hourly_units", "wind_speed_10m", "mp/h"},
        {"hourly_units", "wind_speed_10m", "kn"},
        {"hourly_units", "wind_speed_10m", "km/h "},
        {"daily_units", "temperature_2m_max", "\xC2\xB0" "F"},
        {"daily_units", "temperature_2m_min", "\xC2\xB0" "F"},
    };
    for (const auto& [units, name, unit] : cases) {
        Answer a = winterAnswer();
        a.json[units][name] = unit;
        expectUnusable(a, std::string(units) + "." + name + " " + unit.dump());
        a.json[units].erase(name);
        expectUnusable(a, std::string("no ") + units + "." + name);
    }
    for (const char* units : {"hourly_units", "daily_units"}) {
        Answer a = winterAnswer();
        a.json.erase(units);
        expectUnusable(a, std::string("no ") + units);
        a.json[units] = Json::array();
        expectUnusable(a, std::string(units) + " an array");
    }
}

TEST(RelayPageValues, UnusableAnswers)
{
    using Change = std::function<void(Json&)>;
    std::vector<std::pair<std::string, Change>> cases = {
        {"no hourly", [](Json& a) { a.erase("hourly"); }},
        {"hourly a string", [](Json& a) { a["hourly"] = "x"; }},
        {"no daily", [](Json& a) { a.erase("daily"); }},
        {"daily a number", [](Json& a) { a["daily"] = 3; }},
        {"no utc_offset_seconds", [](Json& a) { a.erase("utc_offset_seconds"); }},
        {"utc_offset_seconds null", [](Json& a) { a["utc_offset_seconds"] = nullptr; }},
        {"utc_offset_seconds a string", [](Json& a) { a["utc_offset_seconds"] = "3600"; }},
        {"utc_offset_seconds not whole", [](Json& a) { a["utc_offset_seconds"] = 3600.5; }},
        {"utc_offset_seconds beyond a day", [](Json& a) { a["utc_offset_seconds"] = 86401; }},
        {"utc_offset_seconds hugely negative", [](Json& a) { a["utc_offset_seconds"] = -9223372036854775807LL; }},
        {"hourly.time entry a local time", [](Json& a) { a["hourly"]["time"][3] = "2026-12-17T03:00"; }},
        {"hourly.time entry null", [](Json& a) { a["hourly"]["time"][3] = nullptr; }},
        {"hourly.time entry not whole", [](Json& a) { a["hourly"]["time"][3] = 1797476400.5; }},
        {"hourly.time entry before 1970", [](Json& a) { a["hourly"]["time"][3] = -1; }},
        {"hourly.time entry after 9999", [](Json& a) { a["hourly"]["time"][3] = 253402300800LL; }},
        {"hourly.time entry beyond int64", [](Json& a) { a["hourly"]["time"][3] = 18446744073709551615ull; }},
        {"daily.time entry a date", [](Json& a) { a["daily"]["time"][1] = "2026-12-18"; }},
        {"daily.time entry null", [](Json& a) { a["daily"]["time"][1] = nullptr; }},
        {"daily.time entry huge", [](Json& a) { a["daily"]["time"][2] = 1e300; }},
        {"hourly temperature a string", [](Json& a) { a["hourly"]["temperature_2m"][20] = "3.4"; }},
        {"hourly code a boolean", [](Json& a) { a["hourly"]["weather_code"][0] = true; }},
        {"hourly speed an object", [](Json& a) { a["hourly"]["wind_speed_10m"][5] = Json::object(); }},
        {"hourly direction an array", [](Json& a) { a["hourly"]["wind_direction_10m"][71] = Json::array(); }},
        {"daily code a string", [](Json& a) { a["daily"]["weather_code"][2] = "3"; }},
        {"daily minimum a boolean", [](Json& a) { a["daily"]["temperature_2m_min"][0] = false; }},
        {"sunrise a clock time", [](Json& a) { a["daily"]["sunrise"][0] = "08:31"; }},
        {"sunrise a local time", [](Json& a) { a["daily"]["sunrise"][0] = "2026-12-17T08:31"; }},
        {"sunrise not whole", [](Json& a) { a["daily"]["sunrise"][0] = 1797492660.25; }},
        {"sunset before 1970", [](Json& a) { a["daily"]["sunset"][2] = -86400; }},
        {"forecast day not in daily",
         [](Json& a) {
             for (Json& start : a["daily"]["time"])
                 start = start.get<int64_t>() + 86400;
         }},
        {"a slot's hour not in hourly",
         [](Json& a) { a["hourly"]["time"][30] = a["hourly"]["time"][30].get<int64_t>() + 1800; }},
        {"no hourly entries at all",
         [](Json& a) {
             for (auto& series : a["hourly"])
                 series = Json::array();
         }},
    };
    for (const char* name : {"time", "temperature_2m", "weather_code", "wind_speed_10m", "wind_direction_10m"}) {
        const std::string series = std::string("hourly.") + name;
        cases.push_back({"no " + series, [name](Json& a) { a["hourly"].erase(name); }});
        cases.push_back({series + " an object", [name](Json& a) { a["hourly"][name] = Json::object(); }});
        cases.push_back({series + " null", [name](Json& a) { a["hourly"][name] = nullptr; }});
        cases.push_back({series + " one short", [name](Json& a) { a["hourly"][name].erase(71); }});
        cases.push_back({series + " one long", [name](Json& a) { a["hourly"][name].push_back(nullptr); }});
    }
    for (const char* name : {"time", "weather_code", "temperature_2m_max", "temperature_2m_min", "sunrise", "sunset"}) {
        const std::string series = std::string("daily.") + name;
        cases.push_back({"no " + series, [name](Json& a) { a["daily"].erase(name); }});
        cases.push_back({series + " a string", [name](Json& a) { a["daily"][name] = "x"; }});
        cases.push_back({series + " one short", [name](Json& a) { a["daily"][name].erase(2); }});
        cases.push_back({series + " one long", [name](Json& a) { a["daily"][name].push_back(nullptr); }});
    }

    // The unchanged answer is usable, so each change alone is what makes it unusable.
    valuesOf(winterAnswer());
    for (const auto& [what, change] : cases) {
        Answer a = winterAnswer();
        change(a.json);
        expectUnusable(a, what);
    }
}

TEST(RelayPageValues, AnUnknownZoneOrAClockOutOfRangeIsUnusable)
{
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"", utc("2026-12-17T13:15Z")},
        {"Europe/Pariss", utc("2026-12-17T13:15Z")},
        {"../../etc/passwd", utc("2026-12-17T13:15Z")},
        {kParis, -1},
        {kParis, 253402300800LL},
        {kParis, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& [zone, now] : cases) {
        Answer a = winterAnswer();
        a.zone = zone;
        a.now = now;
        expectUnusable(a, zone + " at " + std::to_string(now));
    }
}

// The service answers a column it has no value for with nulls only and the unit "undefined".
TEST(RelayPageValues, AColumnWithoutValuesShowsDashes)
{
    Answer a = winterAnswer();
    for (const auto& [section, units, name] :
         {std::tuple<const char*, const char*, const char*>{"hourly", "hourly_units", "temperature_2m"},
          {"hourly", "hourly_units", "wind_speed_10m"},
          {"daily", "daily_units", "temperature_2m_max"}}) {
        for (Json& value : a.json[section][name])
            value = nullptr;
        a.json[units][name] = "undefined";
    }
    PageValues want = winterValues();
    want.temperatures = "mini -2\xB0" "C / maxi --\xB0" "C";
    want.slotTemp.fill("--");
    want.windSpeed.fill("-- km/h");
    expectValues(valuesOf(a), want);

    // One value in the column: "undefined" is then a unit the page cannot write.
    setHour(a, "2026-12-18T06:00", {{"temperature_2m", -2.5}});
    expectUnusable(a, "an undefined unit over a value");
}

// Fetched a few seconds before local midnight from a service whose clock is slightly ahead: its
// first day is already the next one, and so is the page's.
TEST(RelayPageValues, JustBeforeMidnightTheServicesFirstDayIsToday)
{
    const std::vector<std::string> tomorrowOn = {"2026-12-18", "2026-12-19", "2026-12-20"};
    Answer a = forecastAnswer("2026-12-17T23:59", tomorrowOn);
    a.now += 40;
    setDay(a, "2026-12-18", {{"temperature_2m_min", -1}, {"temperature_2m_max", 4}});
    const PageValues v = valuesOf(a);
    EXPECT_EQ(v.date, "vendredi 18 d\xE9" "cembre");
    EXPECT_EQ(v.update, "17/12/2026 \xE0 23h59");
    EXPECT_EQ(v.temperatures, "mini -1\xB0" "C / maxi 4\xB0" "C");
    EXPECT_EQ(v.slotTemp, (std::array<std::string, 4>{"1800", "1806", "1812", "1818"}));

    // Earlier than ten minutes before midnight, or a first day later than tomorrow, is no clock's drift.
    expectUnusable(forecastAnswer("2026-12-17T23:49", tomorrowOn), "eleven minutes before midnight");
    expectUnusable(forecastAnswer("2026-12-17T23:59", {"2026-12-19", "2026-12-20", "2026-12-21"}), "two days ahead");
}

// The service cuts its daily values with the offset of the answer's first instant; on the days the
// clocks change, mini, maxi and the day's picture come from the hours of the true local day.
TEST(RelayPageValues, ChangeoverDaysAreSummedUpFromTheirOwnHours)
{
    const struct {
        const char* what;
        const char* zone;
        const char* now;     // UTC, early on the day of the change
        const char* lastHour; // 23:00 of that day: inside the true day
        const char* nextDay; // 00:00 of the next day: outside it
        const char* temperatures;
    } cases[] = {
        {"Paris, spring", kParis, "2027-03-28T00:30Z", "2027-03-28T23:00", "2027-03-29T00:00",
         "mini -30\xB0" "C / maxi 2822\xB0" "C"},
        {"Paris, autumn", kParis, "2027-10-30T23:30Z", "2027-10-31T23:00", "2027-11-01T00:00",
         "mini -30\xB0" "C / maxi 3122\xB0" "C"},
        {"Miquelon, spring", "America/Miquelon", "2027-03-14T04:30Z", "2027-03-14T23:00", "2027-03-15T00:00",
         "mini -30\xB0" "C / maxi 1422\xB0" "C"},
        {"Miquelon, autumn", "America/Miquelon", "2027-11-07T03:30Z", "2027-11-07T23:00", "2027-11-08T00:00",
         "mini -30\xB0" "C / maxi 722\xB0" "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = forecastAnswerAt(utc(c.now), c.zone);
        setHour(a, c.lastHour, {{"temperature_2m", -30}, {"weather_code", 61}});
        setHour(a, c.nextDay, {{"temperature_2m", 99}, {"weather_code", 95}});
        const PageValues v = valuesOf(a);
        EXPECT_EQ(v.temperatures, c.temperatures);
        EXPECT_EQ(v.picture, "pictos/j-pluie.gif");
    }

    // The day before a change keeps the daily section.
    const PageValues before = valuesOf(forecastAnswerAt(utc("2027-03-27T13:15Z"), kParis));
    EXPECT_EQ(before.temperatures, "mini 0\xB0" "C / maxi 10\xB0" "C");
    EXPECT_EQ(before.picture, "pictos/j-clair.gif");
}

TEST(RelayPageValues, WhatTheAnswerMayHoldBesides)
{
    // Members the page does not use, and values of hours it does not show, are not read; an
    // answer's own zone name does not count, its offset only cuts the days.
    Answer a = winterAnswer();
    a.json["extra"] = {1, 2, 3};
    a.json["timezone"] = "Asia/Tokyo";
    a.json["current"] = {{"time", "overcast"}};
    a.json["hourly"]["uv_index"] = "not a series";
    a.json["hourly_units"]["time"] = "iso8601";
    a.json["hourly"]["time"][1] = a.json["hourly"]["time"][1].get<int64_t>() + 1800;
    expectValues(valuesOf(a), winterValues());
}

// ---- What the viewer reads back --------------------------------------------------------

TEST(RelayPageValues, TheViewersScraperReadsTheWrittenPage)
{
    const relay::PlaceNames evian{74119, "74", "\xC9vian-les-Bains", "Thonon l'\xE9t\xE9"};
    PageValues values = valuesOf(winterAnswer(), evian);
    values.windSpeed[2] = "-- km/h";
    std::string page = relay::writePage(values);
    // The viewer's download turns line ends into spaces.
    std::replace(page.begin(), page.end(), '\n', ' ');

    Forecast f;
    f.Page = page;
    f.Parse("http://relay/");
    EXPECT_EQ(f.Town, "\xC9vian-les-Bains");
    EXPECT_EQ(f.Station, "Thonon l'\xE9t\xE9 ");
    EXPECT_EQ(f.Date, "jeudi 17 d\xE9" "cembre");
    EXPECT_EQ(f.Update, "17/12/2026 \xE0 14h15");
    EXPECT_EQ(f.Sun, "lever 08h31 - coucher 16h52 ");
    EXPECT_EQ(f.Temperatures, "mini -2\xB0" "C / maxi 9\xB0" "C");
    EXPECT_EQ(f.PictureUrl, "http://relay/pictos/j-couvert.gif");
    const std::array<std::string, 4> pictures = {
        "http://relay/pictos/p-peu-nuageux-nuit.gif", "http://relay/pictos/p-clair-nuit.gif",
        "http://relay/pictos/p-neige.gif", "http://relay/pictos/p-nuageux.gif"};
    EXPECT_EQ(f.Time, values.time);
    EXPECT_EQ(f.SlotPictureUrl, pictures);
    EXPECT_EQ(f.SlotTemp, values.slotTemp);
    EXPECT_EQ(f.WindDir, values.windDir);
    const std::array<std::string, 4> speeds = {"12 ", "6 ", "-- ", "20 "};
    EXPECT_EQ(f.WindSpeed, speeds);
}

TEST(RelayPageValues, AStationNameWithParenthesesReachesTheReportWhole)
{
    const relay::PlaceNames bors{16053, "16", "Bors (Canton de Charente-Sud)", "Bors (Canton de Charente-Sud)"};
    Forecast f;
    f.Page = relay::writePage(valuesOf(winterAnswer(), bors));
    f.Parse("http://relay/");
    EXPECT_EQ(f.Town, "Bors (Canton de Charente-Sud)");
    // The report is HTML: the references show as the parentheses themselves.
    EXPECT_EQ(f.Station, "Bors &#40;Canton de Charente-Sud&#41; ");
}

// ---- Pictures ----------------------------------------------------------------------------

TEST(RelayWeatherPictures, CodesToKinds)
{
    const std::vector<std::pair<std::vector<int>, std::string>> kinds = {
        {{0}, "clair"},
        {{1}, "peu-nuageux"},
        {{2}, "nuageux"},
        {{3}, "couvert"},
        {{45, 48}, "brouillard"},
        {{51, 53, 55}, "bruine"},
        {{56, 57, 66, 67}, "pluie-verglacante"},
        {{61, 63, 65}, "pluie"},
        {{71, 73, 75, 77}, "neige"},
        {{80, 81, 82}, "averses"},
        {{85, 86}, "averses-neige"},
        {{95, 96, 99}, "orage"},
    };
    std::set<int> known;
    for (const auto& [codes, kind] : kinds) {
        for (int code : codes) {
            EXPECT_EQ(relay::pictureFile(code, relay::PictureSize::Day, false), "j-" + kind + ".gif") << code;
            EXPECT_EQ(relay::pictureFile(code, relay::PictureSize::Slot, false), "p-" + kind + ".gif") << code;
            known.insert(code);
        }
    }
    for (int code = -2; code <= 101; ++code) {
        if (known.count(code) == 0) {
            EXPECT_EQ(relay::pictureFile(code, relay::PictureSize::Slot, false), "p-inconnu.gif") << code;
        }
    }
    EXPECT_EQ(relay::pictureFile(std::nullopt, relay::PictureSize::Day, false), "j-inconnu.gif");
}

TEST(RelayWeatherPictures, NightFormsOnlyWhereTheSkyShows)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "p-clair-nuit.gif"},   {1, "p-peu-nuageux-nuit.gif"}, {2, "p-nuageux-nuit.gif"},
        {80, "p-averses-nuit.gif"}, {86, "p-averses-neige-nuit.gif"}, {3, "p-couvert.gif"},
        {45, "p-brouillard.gif"},  {61, "p-pluie.gif"},          {71, "p-neige.gif"},
        {95, "p-orage.gif"},       {4, "p-inconnu.gif"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(relay::pictureFile(code, relay::PictureSize::Slot, true), name) << code;
    // The day picture has no night form.
    EXPECT_EQ(relay::pictureFile(0, relay::PictureSize::Day, true), "j-clair.gif");
}

TEST(RelayWeatherPictures, TheTableNamesEveryPictureOnce)
{
    const std::vector<std::string>& all = relay::allPictureFiles();
    EXPECT_EQ(all.size(), 31u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    for (const std::string& name : all)
        EXPECT_TRUE(relay::isPictureFile(name)) << name;

    // Whatever the code, pages only point at pictures of the table.
    for (int code = -1; code <= 100; ++code)
        for (auto size : {relay::PictureSize::Day, relay::PictureSize::Slot})
            for (bool night : {false, true})
                EXPECT_TRUE(relay::isPictureFile(relay::pictureFile(code, size, night))) << code;

    for (const char* name : {"", "j-clair", "j-clair-nuit.gif", "p-pluie-nuit.gif", "pictos/j-clair.gif",
                             "J-clair.gif", "j-clair.gif ", "j-clair.gif/..", "p-.gif", "j-clair.GIF"})
        EXPECT_FALSE(relay::isPictureFile(name)) << name;
    EXPECT_FALSE(relay::isPictureFile(std::string_view("j-clair.gif\0", 12)));
}

// The service embeds the folder and serves only names of the table: a name without its file
// would be a broken picture, a file without its name one nobody can fetch.
TEST(RelayWeatherPictures, TheTableAndThePictureFolderAgree)
{
    const std::filesystem::path folder = std::filesystem::path(CIRRANE_SOURCE_DIR) / "data" / "relais" / "pictos";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const std::string& name : relay::allPictureFiles())
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".gif") {
            EXPECT_TRUE(relay::isPictureFile(entry.path().filename().string())) << entry.path();
        }
    }
}

} // namespace

// Pages from the model's hourly series: the same page as the per-place answer from the same values, whole local days only.
#include "relay/core/forecast_series.h"
#include "relay/core/model_hours.h"
#include "relay/core/open_meteo.h"
#include "relay/core/sun_times.h"

#include <date/tz.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

const relay::PlaceNames kAnnecy{74010, "74", "Annecy", "Annecy"};
constexpr double kLatitude = 45.8992, kLongitude = 6.1294;
constexpr char kParis[] = "Europe/Paris";
constexpr int64_t kHour = 3600;

int64_t seconds(date::sys_seconds t)
{
    return t.time_since_epoch().count();
}

int64_t utc(date::sys_days day, int hour)
{
    return seconds(day + std::chrono::hours(hour));
}

// A run's 52 steps at the place: a temperature that swings over the day, a wind turning with the
// hours, rain then snow accumulating (with one fall of the total, as packing rounding gives),
// clouds and CAPE enough for showers in some hours.
std::vector<relay::ModelStep> runSteps(int64_t run, double shift)
{
    std::vector<relay::ModelStep> steps;
    double rain = 0, snow = 0;
    for (int h = 0; h <= 51; ++h) {
        relay::ModelStep s;
        s.at = run + h * kHour;
        s.temperature = 273.15 + shift + 6 * std::sin(h * 0.26) + 0.1 * h;
        s.windU = 4 * std::cos(h * 0.4);
        s.windV = 4 * std::sin(h * 0.4) - 1;
        if (h > 0) {
            rain += (h % 7 == 3) ? 3.0 : (h % 5 == 1 ? 0.3 : 0);
            snow += (h % 11 == 4) ? 1.5 : 0;
            s.precipitation = rain + snow - (h == 20 ? 0.05 : 0);
            s.snow = snow;
            s.graupel = 0;
            s.cloudCover = (h * 17) % 101;
        }
        s.cape = (h % 9 == 3) ? 900 : 50;
        steps.push_back(s);
    }
    return steps;
}

std::vector<relay::ForecastDay> modelDays(const std::vector<relay::ForecastHour>& hours, date::local_days first)
{
    return relay::daysFromHours(hours, kParis, first, first + date::days(2), kLatitude, kLongitude);
}

Json valueOr(const std::optional<double>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

// The answer Open-Meteo gives for the same hours, asked with timezone=Europe/Paris and
// timeformat=unixtime: its days start at local midnight, their minimum and maximum are those of
// the day's hourly temperatures, their code the highest of the day's codes, and the sun times are
// the same instants.
std::string answerFor(const std::vector<relay::ForecastHour>& hours, date::local_days first, int days)
{
    const date::time_zone* zone = date::locate_zone(kParis);
    Json hourly = {{"time", Json::array()}, {"temperature_2m", Json::array()}, {"weather_code", Json::array()},
                   {"wind_speed_10m", Json::array()}, {"wind_direction_10m", Json::array()}};
    for (const relay::ForecastHour& h : hours) {
        hourly["time"].push_back(h.at);
        hourly["temperature_2m"].push_back(valueOr(h.temperature));
        hourly["weather_code"].push_back(h.code ? Json(*h.code) : Json(nullptr));
        hourly["wind_speed_10m"].push_back(valueOr(h.windSpeed));
        hourly["wind_direction_10m"].push_back(valueOr(h.windDirection));
    }
    Json daily = {{"time", Json::array()}, {"weather_code", Json::array()}, {"temperature_2m_max", Json::array()},
                  {"temperature_2m_min", Json::array()}, {"sunrise", Json::array()}, {"sunset", Json::array()}};
    for (int d = 0; d < days; ++d) {
        const date::local_days day = first + date::days(d);
        const int64_t start = seconds(zone->to_sys(day)), end = seconds(zone->to_sys(day + date::days(1)));
        double low = 1e9, high = -1e9;
        int code = -1;
        for (const relay::ForecastHour& h : hours) {
            if (h.at < start || h.at >= end)
                continue;
            low = std::min(low, *h.temperature);
            high = std::max(high, *h.temperature);
            code = std::max(code, h.code.value_or(-1));
        }
        const relay::SunTimes sun = relay::sunTimes(date::sys_days(day.time_since_epoch()), kLatitude, kLongitude);
        daily["time"].push_back(start);
        daily["weather_code"].push_back(code);
        daily["temperature_2m_max"].push_back(high);
        daily["temperature_2m_min"].push_back(low);
        daily["sunrise"].push_back(*sun.sunrise);
        daily["sunset"].push_back(*sun.sunset);
    }
    const Json answer = {{"utc_offset_seconds", 3600},
                         {"hourly_units", {{"temperature_2m", "\xC2\xB0" "C"}, {"wind_speed_10m", "km/h"}}},
                         {"daily_units", {{"temperature_2m_max", "\xC2\xB0" "C"}, {"temperature_2m_min", "\xC2\xB0" "C"}}},
                         {"hourly", hourly},
                         {"daily", daily}};
    return answer.dump();
}

void expectSamePageButUpdate(const relay::PageValues& a, const relay::PageValues& b)
{
    relay::PageValues withoutUpdate = a;
    withoutUpdate.update = b.update;
    EXPECT_EQ(relay::writePage(withoutUpdate), relay::writePage(b));
}

TEST(ForecastSeries, TheModelsPageIsThePerPlacePageOfTheSameValues)
{
    const date::sys_days dec16 = date::year(2026) / 12 / 16;
    const date::local_days dec17 = date::local_days(date::year(2026) / 12 / 17);
    const int64_t run = utc(dec16, 21); // 22:00 in Paris the day before
    const std::vector<relay::ForecastHour> hours = relay::hoursFromModel(runSteps(run, 0));
    relay::ForecastSeries series{hours, modelDays(hours, dec17)};
    ASSERT_EQ(series.days.size(), 2u) << "the 19th ends after the run's last hour";

    // Across the day: early morning, mid-morning, evening (the slots reach into the next day).
    for (int64_t now : {utc(dec16, 23) + 600, utc(date::sys_days(dec17.time_since_epoch()), 7) + 900,
                        utc(date::sys_days(dec17.time_since_epoch()), 19) + 60}) {
        std::string why;
        const std::optional<relay::PageValues> model =
            relay::pageValuesFromSeries(series, kAnnecy, kParis, now, run, why);
        ASSERT_TRUE(model) << why;
        const std::optional<relay::PageValues> answer =
            relay::pageValuesFromAnswer(answerFor(hours, dec17, 2), kAnnecy, kParis, now, why);
        ASSERT_TRUE(answer) << why;
        expectSamePageButUpdate(*model, *answer);
        // The model's page tells the run it comes from; the answer's, when it was taken.
        EXPECT_EQ(model->update, "16/12/2026 \xE0 22h00");
        EXPECT_NE(answer->update, model->update);
        EXPECT_NE(model->temperatures.find("mini"), std::string::npos);
        EXPECT_EQ(model->temperatures.find("--"), std::string::npos);
    }
}

TEST(ForecastSeries, ADayIsOnlySummedUpWhenAllItsHoursAreInHand)
{
    const date::sys_days dec16 = date::year(2026) / 12 / 16, dec17 = date::year(2026) / 12 / 17;
    const date::local_days localDec17 = date::local_days(dec17.time_since_epoch());
    const int64_t now = utc(dec17, 7) + 900;
    const int64_t newRun = utc(dec17, 3); // 04:00 in Paris: the night's first hours are not in it
    const std::vector<relay::ForecastHour> newer = relay::hoursFromModel(runSteps(newRun, 0));
    std::string why;
    const relay::ForecastSeries alone{newer, modelDays(newer, localDec17)};
    ASSERT_FALSE(alone.days.empty());
    EXPECT_EQ(alone.days.front().day, localDec17 + date::days(1));
    EXPECT_FALSE(relay::pageValuesFromSeries(alone, kAnnecy, kParis, now, newRun, why));
    EXPECT_EQ(why, "daily.time lacks the local day of now");

    // An earlier run kept in hand brings the night: its 01:00 is the day's coldest hour.
    const int64_t oldRun = utc(dec16, 21);
    std::vector<relay::ModelStep> oldSteps = runSteps(oldRun, 0);
    oldSteps[4].temperature = 273.15 - 9.4; // 01:00 local on the 17th
    const std::vector<relay::ForecastHour> merged = relay::mergedHours(relay::hoursFromModel(oldSteps), newer);
    const relay::ForecastSeries both{merged, modelDays(merged, localDec17)};
    ASSERT_EQ(both.days.front().day, localDec17);
    const std::optional<relay::PageValues> page = relay::pageValuesFromSeries(both, kAnnecy, kParis, now, newRun, why);
    ASSERT_TRUE(page) << why;
    EXPECT_EQ(page->temperatures.substr(0, 10), "mini -9\xB0" "C ");
    EXPECT_EQ(page->update, "17/12/2026 \xE0 04h00");
}

TEST(ForecastSeries, TheDayTheClocksGoBackHasTwentyFiveHours)
{
    const date::sys_days oct24 = date::year(2026) / 10 / 24;
    const date::local_days oct25 = date::local_days(date::year(2026) / 10 / 25);
    const int64_t run = utc(oct24, 21); // 23:00 summer time on the 24th
    std::vector<relay::ModelStep> steps = runSteps(run, 12);
    // The day runs from hour 1 (00:00 summer time) to hour 25 (23:00 winter time): hour 3 is
    // 02:00 summer time, hour 4 the second 02:00, in winter time. That one is the coldest hour,
    // the day's last hour the warmest.
    steps[4].temperature = 273.15 - 1.6;
    steps[25].temperature = 273.15 + 31.2;
    const std::vector<relay::ForecastHour> hours = relay::hoursFromModel(steps);
    const std::vector<relay::ForecastDay> days = relay::daysFromHours(hours, kParis, oct25, oct25, kLatitude, kLongitude);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_NEAR(*days[0].minimum, -1.6, 1e-9);
    EXPECT_NEAR(*days[0].maximum, 31.2, 1e-9);
    std::string why;
    const std::optional<relay::PageValues> page =
        relay::pageValuesFromSeries({hours, days}, kAnnecy, kParis, utc(oct24, 23) + 300, run, why);
    ASSERT_TRUE(page) << why;
    EXPECT_EQ(page->temperatures, "mini -2\xB0" "C / maxi 31\xB0" "C");
    EXPECT_EQ(page->time[0], "06h00");
    // The sun line is the local clock: 07h.. in the morning after the change, not 08h...
    EXPECT_EQ(page->sun.substr(0, 8), "lever 07");

    // Without the run's last hour the day is not whole and is left out.
    std::vector<relay::ForecastHour> cut = hours;
    cut.erase(std::remove_if(cut.begin(), cut.end(), [&](const relay::ForecastHour& h) { return h.at == run + 25 * kHour; }),
              cut.end());
    EXPECT_TRUE(relay::daysFromHours(cut, kParis, oct25, oct25, kLatitude, kLongitude).empty());
}

} // namespace

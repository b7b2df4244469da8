// The hour's WMO weather code from the model's fields, at the thresholds and on each side of them.
#include "relay/core/weather_code.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using std::nullopt;

TEST(WeatherCode, FieldsGiveTheCodeOfTheHour)
{
    struct Case {
        const char* what;
        relay::WeatherFields fields; // cloud %, precipitation mm, snow water mm, CAPE J/kg
        std::optional<int> code;
    };
    const Case cases[] = {
        {"clear", {10, 0, 0, 100}, 0},
        {"a few clouds", {20, 0, 0, 100}, 1},
        {"cloudy", {79.9, 0, 0, 100}, 2},
        {"overcast", {80, 0, 0, 100}, 3},
        {"a trace is not drizzle", {85, 0.09, 0, 100}, 3},
        {"light drizzle", {85, 0.1, 0, 100}, 51},
        {"moderate drizzle", {85, 0.5, 0, 100}, 53},
        {"dense drizzle", {85, 1.0, 0, 100}, 55},
        {"light rain", {85, 1.3, 0, 100}, 61},
        {"moderate rain", {85, 2.5, 0, 100}, 63},
        {"heavy rain", {85, 7.6, 0, 100}, 65},
        // Snow in cm is 0.7 × its water in mm.
        {"a trace of snow is still cloud", {85, 0.01, 0.01, 100}, 3},
        {"slight snow", {85, 0.2, 0.2, 100}, 71},
        {"moderate snow", {85, 0.3, 0.3, 100}, 73},
        {"heavy snow", {85, 1.2, 1.2, 100}, 75},
        {"mostly rain with a little snow", {85, 3.0, 0.02, 100}, 71},
        {"rain showers", {60, 1.3, 0, 800}, 80},
        {"moderate rain showers", {60, 2.5, 0, 800}, 81},
        {"violent rain showers", {60, 8, 0, 1500}, 82},
        {"drizzle under CAPE is drizzle", {60, 0.5, 0, 1500}, 53},
        {"snow showers", {60, 0.5, 0.5, 900}, 85},
        {"heavy snow showers", {60, 1.2, 1.2, 900}, 86},
        {"a thunderstorm", {90, 0.1, 0, 2000}, 95},
        {"CAPE over a dry sky is no storm", {10, 0, 0, 2500}, 0},
        {"without CAPE heavy rain is rain", {90, 8, 0, nullopt}, 65},
        {"no cloud cover when nothing falls", {nullopt, 0, 0, 100}, nullopt},
        {"no cloud cover needed when it rains", {nullopt, 3, 0, 100}, 63},
        {"no precipitation", {50, nullopt, 0, 100}, nullopt},
        {"rain without its snow part", {50, 3, nullopt, 100}, nullopt},
        {"a dry hour without its snow part", {50, 0, nullopt, 100}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relay::wmoWeatherCode(c.fields), c.code) << c.what;
}

} // namespace

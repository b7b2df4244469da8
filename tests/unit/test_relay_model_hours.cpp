// Hourly values from a run's steps: accumulations into hourly amounts, units, wind, codes, and runs merged.
#include "relay/core/model_hours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using std::nullopt;
using Amounts = std::vector<std::optional<double>>;

void expectAmounts(const Amounts& got, const Amounts& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t h = 0; h < want.size(); ++h) {
        EXPECT_EQ(got[h].has_value(), want[h].has_value()) << what << " hour " << h;
        if (got[h] && want[h]) {
            EXPECT_NEAR(*got[h], *want[h], 1e-9) << what << " hour " << h;
        }
    }
}

TEST(ModelHours, AccumulationsBecomeHourlyAmounts)
{
    struct Case {
        const char* what;
        Amounts accumulated;
        Amounts hourly;
    };
    const Case cases[] = {
        {"hour 0 has none; hour 1 is its own amount", {nullopt, 0.4, 1.4, 1.4}, {nullopt, 0.4, 1.0, 0.0}},
        {"a fall in the total (packing rounding) is no rain", {nullopt, 2.0, 1.9, 2.5}, {nullopt, 2.0, 0.0, 0.6}},
        {"a missing hour takes both differences with it", {nullopt, 1.0, nullopt, 3.0, 3.5}, {nullopt, 1.0, nullopt, nullopt, 0.5}},
        {"a value at hour 0 is not read", {7.0, 1.0}, {nullopt, 1.0}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
        expectAmounts(relay::hourlyAmounts(c.accumulated), c.hourly, c.what);
}

relay::ModelStep step(int64_t at, double kelvin, double u, double v, double rain, double snow, double cloud)
{
    relay::ModelStep s;
    s.at = at;
    s.temperature = kelvin;
    s.windU = u;
    s.windV = v;
    s.precipitation = rain;
    s.snow = snow;
    s.graupel = 0;
    s.cloudCover = cloud;
    s.cape = 0;
    return s;
}

TEST(ModelHours, StepsBecomeThePagesUnitsAndCodes)
{
    const int64_t run = 1797476400;
    std::vector<relay::ModelStep> steps = {
        step(run, 273.15, 0, 0, 0, 0, 0),               // hour 0: the analysis, no accumulation
        step(run + 3600, 275.65, 0, -5, 3.0, 0, 90),    // wind from the north, 3 mm: moderate rain
        step(run + 7200, 270.15, 5, 0, 3.0, 0.0, 10),   // wind from the west, dry, clear
        step(run + 10800, 268.15, -3, 4, 4.0, 1.0, 100), // 1 mm all snow: 0.7 cm, moderate snow
    };
    steps[0].precipitation = steps[0].snow = steps[0].graupel = steps[0].cloudCover = nullopt;
    const std::vector<relay::ForecastHour> hours = relay::hoursFromModel(steps);
    ASSERT_EQ(hours.size(), 4u);
    EXPECT_EQ(hours[1].at, run + 3600);
    EXPECT_NEAR(*hours[0].temperature, 0, 1e-9);
    EXPECT_NEAR(*hours[1].temperature, 2.5, 1e-9);
    EXPECT_EQ(hours[0].windDirection, 0.0); // a dead calm is no hole in the series
    EXPECT_NEAR(*hours[0].windSpeed, 0, 1e-9);
    EXPECT_NEAR(*hours[1].windSpeed, 18, 1e-9);
    EXPECT_NEAR(*hours[1].windDirection, 0, 1e-9);
    EXPECT_NEAR(*hours[2].windDirection, 270, 1e-9);
    EXPECT_NEAR(*hours[3].windDirection, 180 - std::atan2(3, 4) * 180 / 3.14159265358979323846, 1e-9);
    EXPECT_FALSE(hours[0].code);
    EXPECT_EQ(hours[1].code, 63);
    EXPECT_EQ(hours[2].code, 0);
    EXPECT_EQ(hours[3].code, 73);

    // Graupel counts with the snow; without it the snow part is unknown.
    steps[3].snow = 0.5;
    steps[3].graupel = 0.5;
    EXPECT_EQ(relay::hoursFromModel(steps)[3].code, 73);
    steps[3].graupel = nullopt;
    EXPECT_FALSE(relay::hoursFromModel(steps)[3].code);
}

TEST(ModelHours, ANewerRunTakesOverFromItsFirstHour)
{
    auto hour = [](int64_t at, double temperature, std::optional<int> code) {
        relay::ForecastHour h;
        h.at = at;
        h.temperature = temperature;
        h.code = code;
        return h;
    };
    const std::vector<relay::ForecastHour> earlier = {hour(0, 1, 0), hour(3600, 2, 61), hour(7200, 3, 63),
                                                      hour(10800, 4, 65)};
    const std::vector<relay::ForecastHour> newer = {hour(7200, 30, nullopt), hour(10800, 40, 3), hour(14400, 50, 2)};
    const std::vector<relay::ForecastHour> merged = relay::mergedHours(earlier, newer);
    ASSERT_EQ(merged.size(), 5u);
    const double temperatures[] = {1, 2, 30, 40, 50};
    const std::optional<int> codes[] = {0, 61, 63, 3, 2}; // the earlier run's code where the newer has none
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].at, static_cast<int64_t>(i) * 3600);
        EXPECT_EQ(merged[i].temperature, temperatures[i]) << i;
        EXPECT_EQ(merged[i].code, codes[i]) << i;
    }
    EXPECT_EQ(relay::mergedHours(earlier, {}).size(), earlier.size());
    EXPECT_EQ(relay::mergedHours({}, newer).size(), newer.size());
}

} // namespace

namespace {

TEST(ModelHours, AHoleInThePlacesSeriesIsFoundWhereTheRunCarriesTheField)
{
    std::vector<relay::ModelStep> steps(3);
    for (size_t h = 0; h < steps.size(); ++h) {
        steps[h].at = static_cast<int64_t>(h) * 3600;
        for (const relay::AromeFieldSpec& spec : relay::aromeFieldSpecs())
            if (h > 0 || spec.atHourZero)
                relay::setModelField(steps[h], spec.field, 1.0);
    }
    EXPECT_FALSE(relay::firstMissingField(steps)) << "hour 0 without accumulations or cloud cover is whole";
    relay::setModelField(steps[2], relay::AromeField::Graupel, std::nullopt);
    const std::optional<relay::MissingField> missing = relay::firstMissingField(steps);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->field, relay::AromeField::Graupel);
    EXPECT_EQ(missing->step, 2u);
    EXPECT_FALSE(steps[2].graupel);
    EXPECT_EQ(steps[2].snow, 1.0);
}

} // namespace

// A place's hourly values from the model's steps: hourly amounts, the page's units, the weather code.
#include "relay/core/model_hours.h"

#include "relay/core/weather_code.h"

#include <algorithm>
#include <cmath>

namespace relay {

namespace {

constexpr double kZeroCelsius = 273.15;
constexpr double kKilometresPerHourPerMetrePerSecond = 3.6;
constexpr double kPi = 3.14159265358979323846;

std::optional<double> sum(const std::optional<double>& a, const std::optional<double>& b)
{
    if (!a || !b)
        return std::nullopt;
    return *a + *b;
}

} // namespace

void setModelField(ModelStep& step, AromeField field, std::optional<double> value)
{
    switch (field) {
    case AromeField::Temperature: step.temperature = value; break;
    case AromeField::WindU: step.windU = value; break;
    case AromeField::WindV: step.windV = value; break;
    case AromeField::Precipitation: step.precipitation = value; break;
    case AromeField::Snow: step.snow = value; break;
    case AromeField::Graupel: step.graupel = value; break;
    case AromeField::CloudCover: step.cloudCover = value; break;
    case AromeField::Cape: step.cape = value; break;
    }
}

std::optional<MissingField> firstMissingField(const std::vector<ModelStep>& steps)
{
    for (size_t h = 0; h < steps.size(); ++h) {
        const ModelStep& s = steps[h];
        const std::optional<double>* values[] = {&s.temperature, &s.windU, &s.windV, &s.precipitation,
                                                 &s.snow, &s.graupel, &s.cloudCover, &s.cape};
        static_assert(sizeof values / sizeof values[0] == kAromeFieldCount, "one member for each field");
        for (const AromeFieldSpec& spec : aromeFieldSpecs()) {
            const bool carried = h > 0 || spec.atHourZero;
            if (carried && !values[static_cast<size_t>(spec.field)]->has_value())
                return MissingField{spec.field, h};
        }
    }
    return std::nullopt;
}

std::vector<std::optional<double>> hourlyAmounts(const std::vector<std::optional<double>>& accumulated)
{
    std::vector<std::optional<double>> amounts(accumulated.size());
    for (size_t h = 1; h < accumulated.size(); ++h) {
        const std::optional<double> before = h == 1 ? std::optional<double>(0.0) : accumulated[h - 1];
        if (accumulated[h] && before)
            amounts[h] = std::max(0.0, *accumulated[h] - *before);
    }
    return amounts;
}

std::vector<ForecastHour> hoursFromModel(const std::vector<ModelStep>& steps)
{
    auto column = [&](std::optional<double> ModelStep::*member) {
        std::vector<std::optional<double>> values;
        values.reserve(steps.size());
        for (const ModelStep& step : steps)
            values.push_back(step.*member);
        return hourlyAmounts(values);
    };
    const std::vector<std::optional<double>> precipitation = column(&ModelStep::precipitation);
    const std::vector<std::optional<double>> snow = column(&ModelStep::snow);
    const std::vector<std::optional<double>> graupel = column(&ModelStep::graupel);

    std::vector<ForecastHour> hours;
    hours.reserve(steps.size());
    for (size_t h = 0; h < steps.size(); ++h) {
        const ModelStep& step = steps[h];
        ForecastHour hour;
        hour.at = step.at;
        if (step.temperature)
            hour.temperature = *step.temperature - kZeroCelsius;
        if (step.windU && step.windV) {
            const double speed = std::hypot(*step.windU, *step.windV);
            hour.windSpeed = speed * kKilometresPerHourPerMetrePerSecond;
            // The direction the wind comes from. A dead calm (both components packed to zero) is
            // written as from the north rather than left as a hole, which would send the place to
            // another source.
            const double from = speed > 0 ? std::atan2(-*step.windU, -*step.windV) * 180 / kPi : 0.0;
            hour.windDirection = from < 0 ? from + 360 : from;
        }
        // Graupel falls as a solid: it counts with the snow.
        if (h > 0)
            hour.code = wmoWeatherCode({step.cloudCover, precipitation[h], sum(snow[h], graupel[h]), step.cape});
        hours.push_back(hour);
    }
    return hours;
}

std::vector<ForecastHour> mergedHours(const std::vector<ForecastHour>& earlier, const std::vector<ForecastHour>& newer)
{
    if (newer.empty())
        return earlier;
    std::vector<ForecastHour> merged;
    for (const ForecastHour& hour : earlier)
        if (hour.at < newer.front().at)
            merged.push_back(hour);
    for (ForecastHour hour : newer) {
        // The newer run's first hour has no weather code (nothing has fallen yet in it): the
        // earlier run's code for that hour stands.
        if (!hour.code) {
            const auto same = std::find_if(earlier.begin(), earlier.end(),
                                           [&](const ForecastHour& e) { return e.at == hour.at; });
            if (same != earlier.end())
                hour.code = same->code;
        }
        merged.push_back(hour);
    }
    return merged;
}

} // namespace relay

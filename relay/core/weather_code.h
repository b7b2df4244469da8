// A WMO weather code (the codes the pictures are drawn for) derived from a model's fields.
#pragma once

#include <optional>

namespace relay {

// One hour of one place, in the units the page's source reports.
struct WeatherFields {
    std::optional<double> cloudCover;    // %, 0 to 100
    std::optional<double> precipitation; // mm over the hour, all kinds together
    std::optional<double> snowWater;     // mm of water over the hour that fell as snow (graupel included)
    std::optional<double> cape;          // J/kg
};

// The code for the hour: thunderstorm (95), rain or snow showers (80–82, 85–86), snow (71–75),
// rain (61–65), drizzle (51–55), and cloud cover (0–3) when nothing falls. nullopt when the fields
// it needs are missing: the page then shows the neutral picture rather than a guess. Without CAPE
// neither storms nor showers are told apart from steady rain or snow.
std::optional<int> wmoWeatherCode(const WeatherFields& fields);

} // namespace relay

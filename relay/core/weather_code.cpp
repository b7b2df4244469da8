// The hour's WMO weather code from cloud cover, precipitation, its snow part and CAPE.
#include "relay/core/weather_code.h"

namespace relay {

namespace {

// Thresholds per hour, as Open-Meteo's WeatherCode.calculate states them after the COSMO
// newsletter 6 (Hoffmann) and DWD's promet 28: precipitation in mm, fresh snow in cm.
constexpr double kStormCape = 2000;    // J/kg
constexpr double kShowerCape = 800;    // J/kg
// Open-Meteo takes 1 mm of snow water for 0.7 cm of fresh snow.
constexpr double kSnowCentimetresPerMillimetre = 0.7;

std::optional<int> showers(double rain, double snowCm)
{
    if (snowCm >= 0.8)
        return 86;
    if (snowCm >= 0.01)
        return 85;
    if (rain >= 7.6)
        return 82;
    if (rain >= 2.5)
        return 81;
    if (rain >= 1.3)
        return 80;
    return std::nullopt;
}

std::optional<int> steady(double rain, double snowCm)
{
    if (snowCm >= 0.8)
        return 75;
    if (snowCm >= 0.2)
        return 73;
    if (snowCm >= 0.01)
        return 71;
    if (rain >= 7.6)
        return 65;
    if (rain >= 2.5)
        return 63;
    if (rain >= 1.3)
        return 61;
    if (rain >= 1.0)
        return 55;
    if (rain >= 0.5)
        return 53;
    if (rain >= 0.1)
        return 51;
    return std::nullopt;
}

std::optional<int> sky(double cover)
{
    if (cover < 20)
        return 0;
    if (cover < 50)
        return 1;
    if (cover < 80)
        return 2;
    return 3;
}

} // namespace

std::optional<int> wmoWeatherCode(const WeatherFields& f)
{
    if (!f.precipitation)
        return std::nullopt;
    const double precipitation = *f.precipitation;
    const bool falls = precipitation >= 0.1;
    if (falls || (f.snowWater && *f.snowWater > 0)) {
        // Whether it is snow decides the picture: without the snow part there is no guessing.
        if (!f.snowWater)
            return std::nullopt;
        const double snowCm = *f.snowWater * kSnowCentimetresPerMillimetre;
        // A storm is drawn where something falls: CAPE alone over a dry afternoon is a
        // possibility, not the weather of the hour.
        if (f.cape && *f.cape >= kStormCape && falls)
            return 95;
        if (f.cape && *f.cape >= kShowerCape)
            if (const std::optional<int> code = showers(precipitation, snowCm))
                return code;
        if (const std::optional<int> code = steady(precipitation, snowCm))
            return code;
    }
    if (!f.cloudCover)
        return std::nullopt;
    return sky(*f.cloudCover);
}

} // namespace relay

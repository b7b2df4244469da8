// NOAA's sunrise and sunset equations (the "General Solar Position Calculations" note).
#include "relay/core/sun_times.h"

#include <chrono>
#include <cmath>

namespace relay {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// The sun's centre 0.833° below the horizon: its radius and the standard refraction.
constexpr double kZenith = 90.833 * kDegree;

struct SolarDay {
    double declination;    // radians
    double equationOfTime; // minutes
};

// Fractional year γ at noon of the day, then the declination and the equation of time as NOAA's
// Fourier series give them.
SolarDay solarDay(date::sys_days day)
{
    const date::year_month_day ymd(day);
    const date::sys_days newYear = date::sys_days(ymd.year() / date::January / 1);
    const double dayOfYear = static_cast<double>((day - newYear).count()) + 1;
    const double daysInYear = ymd.year().is_leap() ? 366 : 365;
    const double g = 2 * kPi / daysInYear * (dayOfYear - 1);
    SolarDay s;
    s.equationOfTime = 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                                 0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
    s.declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) - 0.006758 * std::cos(2 * g) +
                    0.000907 * std::sin(2 * g) - 0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
    return s;
}

int64_t instant(date::sys_days day, double minutesUtc)
{
    const auto midnight = std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count();
    return midnight + static_cast<int64_t>(std::llround(minutesUtc * 60));
}

} // namespace

SunTimes sunTimes(date::sys_days day, double latitude, double longitude)
{
    SunTimes times;
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90)
        return times;
    const SolarDay s = solarDay(day);
    const double phi = latitude * kDegree;
    const double cosHourAngle =
        std::cos(kZenith) / (std::cos(phi) * std::cos(s.declination)) - std::tan(phi) * std::tan(s.declination);
    if (!(cosHourAngle >= -1 && cosHourAngle <= 1))
        return times; // the sun stays above (below -1) or below (above 1) the horizon all day
    const double hourAngle = std::acos(cosHourAngle) / kDegree;
    // Minutes after midnight UTC; longitude east positive, 4 minutes of time per degree.
    const double noon = 720 - 4 * longitude - s.equationOfTime;
    times.sunrise = instant(day, noon - 4 * hourAngle);
    times.sunset = instant(day, noon + 4 * hourAngle);
    return times;
}

} // namespace relay

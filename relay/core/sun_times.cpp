// Sunrise and sunset by the equations of NOAA's Solar Calculator (after Meeus's Astronomical Algorithms).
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

double sinDegrees(double degrees)
{
    return std::sin(degrees * kDegree);
}

double cosDegrees(double degrees)
{
    return std::cos(degrees * kDegree);
}

// The sun at the given minute (UTC) of the day, by the equations of NOAA's Solar Calculator
// spreadsheet: Julian century, the sun's mean longitude and anomaly, its equation of centre,
// apparent longitude, the corrected obliquity, then the declination and the equation of time.
// (The shorter Fourier series of NOAA's "General Solar Position Calculations" puts the declination
// 0.4° off near the equinoxes in 2026, two minutes at Paris.)
SolarDay solarDay(date::sys_days day, double minuteUtc)
{
    const double julianDay = static_cast<double>(day.time_since_epoch().count()) + 2440587.5 + minuteUtc / 1440;
    const double t = (julianDay - 2451545) / 36525;
    const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
    const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    const double centre = sinDegrees(meanAnomaly) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                          sinDegrees(2 * meanAnomaly) * (0.019993 - 0.000101 * t) +
                          sinDegrees(3 * meanAnomaly) * 0.000289;
    const double omega = 125.04 - 1934.136 * t;
    const double apparentLongitude = meanLongitude + centre - 0.00569 - 0.00478 * sinDegrees(omega);
    const double meanObliquity = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
    const double obliquity = meanObliquity + 0.00256 * cosDegrees(omega);
    const double y = std::pow(std::tan(obliquity / 2 * kDegree), 2);
    const double l = meanLongitude * kDegree, m = meanAnomaly * kDegree;
    SolarDay s;
    s.declination = std::asin(sinDegrees(obliquity) * sinDegrees(apparentLongitude));
    s.equationOfTime = 4 / kDegree *
                       (y * std::sin(2 * l) - 2 * eccentricity * std::sin(m) +
                        4 * eccentricity * y * std::sin(m) * std::cos(2 * l) - 0.5 * y * y * std::sin(4 * l) -
                        1.25 * eccentricity * eccentricity * std::sin(2 * m));
    return s;
}

// The minute (UTC) of sunrise (side -1) or sunset (+1), or nothing when the sun does not cross
// the horizon. The sun's declination moves up to 0.4° a day: taken at noon it puts sunrise and
// sunset off by up to two minutes near the equinoxes, so each event is worked out again with the
// sun as it is at the event's own time.
std::optional<double> eventMinute(date::sys_days day, double latitude, double longitude, int side)
{
    const double phi = latitude * kDegree;
    double minute = 720 - 4 * longitude;
    for (int pass = 0; pass < 3; ++pass) {
        const SolarDay s = solarDay(day, minute);
        const double cosHourAngle =
            std::cos(kZenith) / (std::cos(phi) * std::cos(s.declination)) - std::tan(phi) * std::tan(s.declination);
        if (!(cosHourAngle >= -1 && cosHourAngle <= 1))
            return std::nullopt; // the sun stays above (below -1) or below (above 1) the horizon
        const double hourAngle = std::acos(cosHourAngle) / kDegree;
        // Longitude east positive, 4 minutes of time per degree.
        minute = 720 - 4 * longitude - s.equationOfTime + side * 4 * hourAngle;
    }
    return minute;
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
    if (const std::optional<double> rise = eventMinute(day, latitude, longitude, -1))
        times.sunrise = instant(day, *rise);
    if (const std::optional<double> set = eventMinute(day, latitude, longitude, +1))
        times.sunset = instant(day, *set);
    return times;
}

} // namespace relay

// Sunrise and sunset by NOAA's equations against an independent ephemeris.
#include "relay/core/sun_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

int64_t utc(const char* text)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    EXPECT_EQ(std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << text;
    const date::sys_days day = date::year(y) / date::month(static_cast<unsigned>(mo)) / date::day(static_cast<unsigned>(d));
    return std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count() + h * 3600 + mi * 60 + s;
}

// Expected instants from PyEphem 4.1.4 (Debian's python3-ephem), upper limb, no atmosphere
// model, horizon -0°34′ (the standard refraction): the event NOAA's zenith of 90.833° stands for.
TEST(SunTimes, AgreeWithAnEphemerisWithinAMinute)
{
    struct Case {
        const char* place;
        double latitude, longitude;
        const char* sunrise;
        const char* sunset;
    };
    const Case cases[] = {
        {"Paris", 48.8566, 2.3522, "2026-06-21 03:46:58", "2026-06-21 19:57:49"},
        {"Paris", 48.8566, 2.3522, "2026-12-21 07:41:13", "2026-12-21 15:56:04"},
        {"Paris", 48.8566, 2.3522, "2026-03-29 05:34:47", "2026-03-29 18:16:48"},
        {"Paris", 48.8566, 2.3522, "2026-10-25 06:26:16", "2026-10-25 16:42:20"},
        {"Ajaccio", 41.9192, 8.7386, "2026-06-21 03:49:52", "2026-06-21 19:03:50"},
        {"Ajaccio", 41.9192, 8.7386, "2026-12-21 06:49:20", "2026-12-21 15:56:51"},
        {"Brest", 48.3904, -4.4861, "2026-06-21 04:16:33", "2026-06-21 20:22:58"},
        {"Brest", 48.3904, -4.4861, "2026-12-21 08:06:33", "2026-12-21 16:25:28"},
        {"Tromsø", 69.6492, 18.9553, "2026-03-29 04:02:49", "2026-03-29 17:37:28"},
    };
    for (const Case& c : cases) {
        const int64_t rise = utc(c.sunrise);
        const date::sys_days day = date::floor<date::days>(date::sys_seconds(std::chrono::seconds(rise)));
        const relay::SunTimes sun = relay::sunTimes(day, c.latitude, c.longitude);
        ASSERT_TRUE(sun.sunrise && sun.sunset) << c.place << " " << c.sunrise;
        EXPECT_LE(std::llabs(*sun.sunrise - rise), 60) << c.place << " " << c.sunrise << " off by " << *sun.sunrise - rise;
        EXPECT_LE(std::llabs(*sun.sunset - utc(c.sunset)), 60) << c.place << " " << c.sunset << " off by "
                                                               << *sun.sunset - utc(c.sunset);
    }
}

TEST(SunTimes, NoRiseOrSetWhereTheSunStaysUpOrDown)
{
    const relay::SunTimes midsummer = relay::sunTimes(date::year(2026) / 6 / 21, 69.6492, 18.9553);
    const relay::SunTimes midwinter = relay::sunTimes(date::year(2026) / 12 / 21, 69.6492, 18.9553);
    EXPECT_FALSE(midsummer.sunrise || midsummer.sunset);
    EXPECT_FALSE(midwinter.sunrise || midwinter.sunset);
    EXPECT_FALSE(relay::sunTimes(date::year(2026) / 6 / 21, 91, 0).sunrise);
}

} // namespace

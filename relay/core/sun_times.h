// Sunrise and sunset from NOAA's solar equations, since the model's files do not carry them.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>

namespace relay {

struct SunTimes {
    std::optional<int64_t> sunrise; // Unix seconds; absent on a day the sun does not rise (polar night)
    std::optional<int64_t> sunset;  // or does not set (polar day)
};

// The sunrise and sunset on the given date at (latitude, longitude in degrees, east positive),
// for the sun's upper limb at the horizon with standard refraction (zenith 90.833°), as NOAA's
// calculator gives them, within about a minute at the latitudes of France. `day` is the local
// calendar date; the instants are UTC, to be shown through the place's zone.
SunTimes sunTimes(date::sys_days day, double latitude, double longitude);

} // namespace relay

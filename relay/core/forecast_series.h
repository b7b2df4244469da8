// A place's forecast as hourly and daily values, whichever source gave it, and the page made from it.
#pragma once

#include "relay/core/page_writer.h"
#include "relay/core/place_table.h"

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace relay {

// What the page needs to know of the place besides the forecast (Windows-1252 texts).
struct PlaceNames {
    int32_t code = 0;
    std::string department;
    std::string town;
    std::string station;
};

// A place's page names: its own code, department and name, and the name of the place whose
// point its forecast is taken at (itself, or the commune it shares a point with).
inline PlaceNames placeNamesOf(const Place& place, const Place& point)
{
    return PlaceNames{place.code, place.department, place.name, point.name};
}

struct ForecastHour {
    int64_t at = 0;                      // Unix seconds, on the hour
    std::optional<double> temperature;   // °C
    std::optional<double> windSpeed;     // km/h
    std::optional<double> windDirection; // degrees, where the wind blows from
    std::optional<int> code;             // WMO weather code of the hour
};

struct ForecastDay {
    date::local_days day;                // the place's local date
    std::optional<double> minimum;       // °C
    std::optional<double> maximum;
    std::optional<int> code;             // the day's weather
    std::optional<int64_t> sunrise;      // Unix seconds
    std::optional<int64_t> sunset;
};

// Hours in ascending order; days in ascending order.
struct ForecastSeries {
    std::vector<ForecastHour> hours;
    std::vector<ForecastDay> days;
};

// Whether seconds since the epoch fall between 1970 and the end of year 9999: the instants a
// series and the clock may hold.
bool isForecastInstant(int64_t seconds);

// Whether now is an instant pages can be made at and zone is in the tz database; else false and
// a one-line reason. Checked before an answer is read, so that its reason comes first.
bool clockAndZoneUsable(const std::string& zone, int64_t now, std::string& why);

// The page's values at `now` (seconds since the epoch: when the relay took the forecast), the
// update line showing `updated` (now for a per-place answer, the model run's time for the
// model). Instants become wall times through the tz database in `zone`. The day's minimum,
// maximum and weather come from its daily entry, except on a day the clocks change, which is
// summed up from its own 23 or 25 hours. nullopt and a one-line reason when the zone is unknown,
// now is out of range, the local day of now is not among the days, or a slot's hour is not among
// the hours.
std::optional<PageValues> pageValuesFromSeries(const ForecastSeries& series, const PlaceNames& place,
                                               const std::string& zone, int64_t now, int64_t updated,
                                               std::string& why);

// The days from `first` to `last` (local dates) summed up from hourly values alone: minimum and
// maximum of the hourly temperature and the most severe hourly code over the whole local day,
// sunrise and sunset from the sun's position at (latitude, longitude). A day whose hours are not
// all in the series (its start before the first run in hand, its end beyond the last step) is
// left out, so that a page is never made from part of a day. Empty when the zone is unknown or
// the dates are reversed or more than a month apart.
std::vector<ForecastDay> daysFromHours(const std::vector<ForecastHour>& hours, const std::string& zone,
                                       date::local_days first, date::local_days last, double latitude,
                                       double longitude);

} // namespace relay

// The page's values from hourly and daily series, whichever source gave them.
#include "relay/core/forecast_series.h"

#include "relay/core/french_date.h"
#include "relay/core/page_numbers.h"
#include "relay/core/sun_times.h"
#include "relay/core/weather_pictures.h"

#include <date/tz.h>

#include <algorithm>
#include <array>
#include <exception>

namespace relay {

namespace {

using Instant = date::sys_seconds;

constexpr std::array<int, 4> kSlotHours = {0, 6, 12, 18};

// How close to local midnight a series whose first day is tomorrow is taken as today's.
constexpr auto kMidnightLeeway = std::chrono::minutes(10);

Instant instantOf(int64_t seconds)
{
    return Instant(std::chrono::seconds(seconds));
}

std::optional<Instant> instantOf(const std::optional<int64_t>& seconds)
{
    if (!seconds || !isForecastInstant(*seconds))
        return std::nullopt;
    return instantOf(*seconds);
}

// The zone by its tz database name; nullptr when the name is unknown or the database cannot be read.
const date::time_zone* findZone(const std::string& name, std::string* why)
{
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        if (why != nullptr)
            *why = "no time zone \"" + name + "\" in the tz database (tzdata)";
        return nullptr;
    }
}

const ForecastDay* dayOf(const ForecastSeries& series, date::local_days day)
{
    const auto found = std::find_if(series.days.begin(), series.days.end(),
                                    [&](const ForecastDay& d) { return d.day == day; });
    return found == series.days.end() ? nullptr : &*found;
}

const ForecastHour* hourAt(const std::vector<ForecastHour>& hours, Instant at)
{
    const int64_t seconds = at.time_since_epoch().count();
    const auto found = std::find_if(hours.begin(), hours.end(), [&](const ForecastHour& h) { return h.at == seconds; });
    return found == hours.end() ? nullptr : &*found;
}

struct Slot {
    date::local_days day;
    int hour = 0;
    Instant at;
};

// The first four of the local hours 00:00, 06:00, 12:00 and 18:00 at or after now; they reach
// into the next day at the latest. On a day the clocks change, an hour that does not exist stands
// for the moment the clocks jump, and an hour that comes twice for its first coming: neither can
// befall these hours in the zones of France, whose changes are at night.
std::array<Slot, 4> slotsAfter(const date::time_zone& zone, date::local_seconds localNow, Instant now)
{
    std::array<Slot, 4> slots;
    size_t count = 0;
    const date::local_days today = date::floor<date::days>(localNow);
    for (date::local_days day = today; count < slots.size() && day <= today + date::days(2); day += date::days(1)) {
        for (int hour : kSlotHours) {
            const date::local_seconds wall = day + std::chrono::hours(hour);
            const Instant at = zone.to_sys(wall, date::choose::earliest);
            if (count < slots.size() && at >= now)
                slots[count++] = Slot{day, hour, at};
        }
    }
    return slots;
}

// Strictly before its own day's sunrise or after its sunset; a bound the series does not give
// makes no night, so an unknown sky is drawn by day.
bool isNight(const ForecastSeries& series, const Slot& slot)
{
    const ForecastDay* day = dayOf(series, slot.day);
    if (day == nullptr)
        return false;
    const std::optional<Instant> sunrise = instantOf(day->sunrise);
    const std::optional<Instant> sunset = instantOf(day->sunset);
    return (sunrise && slot.at < *sunrise) || (sunset && slot.at > *sunset);
}

std::string clockOrDashes(const date::time_zone& zone, const std::optional<Instant>& at)
{
    return at ? clockText(zone.to_local(*at)) : std::string("--");
}

struct DaySummary {
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<int> code;
};

// The lowest and highest temperature and the most severe weather of the hours in [start, end).
DaySummary summaryOfHours(const std::vector<ForecastHour>& hours, Instant start, Instant end)
{
    DaySummary summary;
    int worst = -2;
    for (const ForecastHour& hour : hours) {
        const Instant at = instantOf(hour.at);
        if (at < start || at >= end)
            continue;
        if (hour.temperature) {
            summary.minimum = summary.minimum ? std::min(*summary.minimum, *hour.temperature) : *hour.temperature;
            summary.maximum = summary.maximum ? std::max(*summary.maximum, *hour.temperature) : *hour.temperature;
        }
        const int severity = severityOf(hour.code);
        if (hour.code && (severity > worst || (severity == worst && *hour.code > *summary.code))) {
            worst = severity;
            summary.code = hour.code;
        }
    }
    return summary;
}

std::pair<Instant, Instant> localDay(const date::time_zone& zone, date::local_days day)
{
    return {zone.to_sys(day, date::choose::earliest), zone.to_sys(day + date::days(1), date::choose::earliest)};
}

// The day's lowest and highest temperature and its weather. A per-place service may cut its
// daily values with one offset for the whole answer, so on a day the clocks change they cover a
// 24-hour window that is not the local day: that day is summed up from the hourly values over its
// true 23 or 25 hours. Every other day keeps its daily entry.
DaySummary daySummary(const ForecastSeries& series, const date::time_zone& zone, const ForecastDay& day)
{
    const auto [start, end] = localDay(zone, day.day);
    if (end - start == std::chrono::hours(24))
        return {day.minimum, day.maximum, day.code};
    return summaryOfHours(series.hours, start, end);
}

} // namespace

bool isForecastInstant(int64_t seconds)
{
    // Far enough for any forecast, and near enough that calendar arithmetic stays within its types.
    constexpr int64_t kFirstInstant = 0;             // 1970
    constexpr int64_t kEndOfInstants = 253402300800; // the end of year 9999
    return seconds >= kFirstInstant && seconds < kEndOfInstants;
}

bool clockAndZoneUsable(const std::string& zone, int64_t now, std::string& why)
{
    if (!isForecastInstant(now)) {
        why = "the clock is out of range";
        return false;
    }
    return findZone(zone, &why) != nullptr;
}

std::optional<PageValues> pageValuesFromSeries(const ForecastSeries& series, const PlaceNames& place,
                                               const std::string& zone, int64_t now, int64_t updated,
                                               std::string& why)
{
    if (!clockAndZoneUsable(zone, now, why))
        return std::nullopt;
    if (!isForecastInstant(updated)) {
        why = "the update time is out of range";
        return std::nullopt;
    }
    const date::time_zone* tz = findZone(zone, &why);

    // The page speaks to the minute: a slot at the minute of now is still to come.
    const Instant nowMinute = date::floor<std::chrono::minutes>(instantOf(now));
    const date::local_seconds localNow = tz->to_local(nowMinute);
    date::local_days today = date::floor<date::days>(localNow);
    const ForecastDay* day = dayOf(series, today);
    // The source's clock a little ahead of the relay's near midnight: its first day is already
    // tomorrow, which is today a few minutes later.
    if (day == nullptr && !series.days.empty() && series.days.front().day == today + date::days(1) &&
        (today + date::days(1)) - localNow <= kMidnightLeeway) {
        today += date::days(1);
        day = &series.days.front();
    }
    if (day == nullptr) {
        why = "daily.time lacks the local day of now";
        return std::nullopt;
    }
    const std::array<Slot, 4> slots = slotsAfter(*tz, localNow, nowMinute);
    std::array<const ForecastHour*, 4> slotHours{};
    for (size_t s = 0; s < slots.size(); ++s) {
        slotHours[s] = hourAt(series.hours, slots[s].at);
        if (slotHours[s] == nullptr) {
            why = "hourly.time lacks " + std::to_string(slots[s].at.time_since_epoch().count()) + " (" +
                  clockText(slots[s].hour, 0) + " local)";
            return std::nullopt;
        }
    }

    PageValues v;
    v.code = place.code;
    v.department = place.department;
    v.town = place.town;
    v.station = place.station;
    v.date = frenchDayText(date::year_month_day(today));
    v.update = frenchUpdateText(tz->to_local(date::floor<std::chrono::minutes>(instantOf(updated))));
    v.sun = "lever " + clockOrDashes(*tz, instantOf(day->sunrise)) + " - coucher " +
            clockOrDashes(*tz, instantOf(day->sunset));
    const DaySummary summary = daySummary(series, *tz, *day);
    v.temperatures = "mini " + roundedText(summary.minimum) + "\xB0" "C / maxi " + roundedText(summary.maximum) +
                     "\xB0" "C";
    v.picture = kPictureFolder + pictureFile(summary.code, PictureSize::Day, false);
    for (size_t s = 0; s < slots.size(); ++s) {
        const ForecastHour& hour = *slotHours[s];
        v.time[s] = clockText(slots[s].hour, 0);
        v.slotPicture[s] = kPictureFolder + pictureFile(hour.code, PictureSize::Slot, isNight(series, slots[s]));
        v.slotTemp[s] = roundedText(hour.temperature);
        v.windDir[s] = windSectorText(hour.windDirection);
        v.windSpeed[s] = roundedText(hour.windSpeed) + " km/h";
    }
    return v;
}

std::vector<ForecastDay> daysFromHours(const std::vector<ForecastHour>& hours, const std::string& zone,
                                       date::local_days first, date::local_days last, double latitude,
                                       double longitude)
{
    std::vector<ForecastDay> days;
    const date::time_zone* tz = findZone(zone, nullptr);
    if (tz == nullptr || last < first || last - first > date::days(31))
        return days;
    for (date::local_days d = first; d <= last; d += date::days(1)) {
        const auto [start, end] = localDay(*tz, d);
        bool whole = true;
        for (Instant at = start; at < end && whole; at += std::chrono::hours(1))
            whole = hourAt(hours, at) != nullptr;
        if (!whole)
            continue;
        const DaySummary summary = summaryOfHours(hours, start, end);
        const SunTimes sun = sunTimes(date::sys_days(d.time_since_epoch()), latitude, longitude);
        days.push_back(ForecastDay{d, summary.minimum, summary.maximum, summary.code, sun.sunrise, sun.sunset});
    }
    return days;
}

} // namespace relay

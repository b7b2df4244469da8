// Reading the commune and forecast answers into a centre and the page's values, and building their addresses.
#include "relay/core/open_meteo.h"

#include "relay/core/french_date.h"
#include "relay/core/page_numbers.h"
#include "relay/core/weather_pictures.h"

#include <date/tz.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <vector>

namespace relay {

namespace {

using Json = nlohmann::json;

// The town hall first: the forecast is for where the town lives, not the commune's geometric
// centre, which can lie on a mountain or far off in a large overseas commune.
constexpr char kCommuneFields[] = "nom,centre,mairie";

// Never throws: a malformed answer comes back discarded.
Json parseAnswer(std::string_view text)
{
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

const Json* member(const Json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

const std::string* stringMember(const Json& object, const char* name)
{
    const Json* value = member(object, name);
    return value == nullptr ? nullptr : value->get_ptr<const std::string*>();
}

// A reason is written to the log on one line; it names the answer's members, never quotes their
// contents, so a hostile answer cannot write into the log.
std::string at(const char* series, size_t index)
{
    return std::string(series) + "[" + std::to_string(index) + "]";
}

// Coordinates are written with four decimals (about 10 m) by integer arithmetic: printf's "%f"
// would follow LC_NUMERIC, and a decimal comma would make the address invalid. The relay never
// calls setlocale, but the addresses must not depend on that.
std::string fourDecimals(double value)
{
    // Callers pass a centre parseCommuneAnswer accepted; the clamp only keeps the rounding
    // defined for anything else.
    if (!std::isfinite(value))
        value = 0;
    value = std::clamp(value, -1000.0, 1000.0);
    const long long units = std::llround(value * 10000.0);
    const auto magnitude = static_cast<unsigned long long>(units < 0 ? -units : units);
    char text[64];
    std::snprintf(text, sizeof text, "%s%llu.%04llu", units < 0 ? "-" : "", magnitude / 10000, magnitude % 10000);
    return text;
}

std::string percentEncoded(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// ---- The forecast answer ----------------------------------------------------------------

using Instant = date::sys_seconds;

constexpr std::array<int, 4> kSlotHours = {0, 6, 12, 18};

// How close to local midnight an answer whose first day is tomorrow is taken as today's.
constexpr auto kMidnightLeeway = std::chrono::minutes(10);

// Instants the answer may hold: 1970 to the end of year 9999. Far enough for any forecast, and
// near enough that the calendar arithmetic below stays within its integer types.
constexpr int64_t kFirstInstant = 0;
constexpr int64_t kEndOfInstants = 253402300800;
// No zone of the tz database is farther from UTC than 14 h; a day is a safe bound.
constexpr int64_t kMaxOffset = 24 * 60 * 60;

bool isInstantSeconds(int64_t seconds)
{
    return seconds >= kFirstInstant && seconds < kEndOfInstants;
}

// A JSON whole number that fits in int64_t; floats, strings and larger numbers are not.
std::optional<int64_t> wholeSeconds(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto seconds = value.get<uint64_t>();
        if (seconds > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(seconds);
    }
    if (!value.is_number_integer())
        return std::nullopt;
    return value.get<int64_t>();
}

std::optional<int64_t> instantSeconds(const Json& value)
{
    const std::optional<int64_t> seconds = wholeSeconds(value);
    return seconds && isInstantSeconds(*seconds) ? seconds : std::nullopt;
}

Instant instantOf(int64_t seconds)
{
    return Instant(std::chrono::seconds(seconds));
}

// The members of a forecast answer that the page uses, checked once so that building the page
// cannot meet a surprise: every series has its time array's length, every time is an instant,
// every value is null or of its type, the units are the page's.
struct ForecastAnswer {
    int64_t offset = 0;               // utc_offset_seconds: the one offset the upstream cut its days with
    std::vector<int64_t> hourTimes;   // instants
    const Json* hourTemperature = nullptr;
    const Json* hourCode = nullptr;
    const Json* hourWindSpeed = nullptr;
    const Json* hourWindDirection = nullptr;
    std::vector<date::sys_days> days; // the date each daily entry stands for
    const Json* dayCode = nullptr;
    const Json* dayMaximum = nullptr;
    const Json* dayMinimum = nullptr;
    const Json* daySunrise = nullptr;  // instants or null
    const Json* daySunset = nullptr;
};

class ForecastReader {
public:
    ForecastReader(const Json& doc, std::string& why) : doc_(doc), why_(why) {}

    bool read(ForecastAnswer& a)
    {
        if (!doc_.is_object())
            return fail("the answer is not a JSON object");
        const Json* hourly = nullptr;
        const Json* daily = nullptr;
        const Json* hourlyUnits = nullptr;
        const Json* dailyUnits = nullptr;
        if (!object("hourly", hourly) || !object("daily", daily) || !object("hourly_units", hourlyUnits) ||
            !object("daily_units", dailyUnits))
            return false;
        // Another unit would be written on the page as if it were °C or km/h.
        if (!unit(*hourlyUnits, *hourly, "hourly_units", "temperature_2m", kCelsius) ||
            !unit(*hourlyUnits, *hourly, "hourly_units", "wind_speed_10m", kKilometresPerHour) ||
            !unit(*dailyUnits, *daily, "daily_units", "temperature_2m_max", kCelsius) ||
            !unit(*dailyUnits, *daily, "daily_units", "temperature_2m_min", kCelsius))
            return false;

        const Json* offset = member(doc_, "utc_offset_seconds");
        const std::optional<int64_t> seconds = offset ? wholeSeconds(*offset) : std::nullopt;
        if (!seconds || *seconds < -kMaxOffset || *seconds > kMaxOffset)
            return fail("utc_offset_seconds is absent or not a whole number of seconds within a day");
        a.offset = *seconds;

        if (!instants(*hourly, "hourly", a.hourTimes))
            return false;
        const size_t hours = a.hourTimes.size();
        if (!numbers(*hourly, "hourly", "temperature_2m", hours, a.hourTemperature) ||
            !numbers(*hourly, "hourly", "weather_code", hours, a.hourCode) ||
            !numbers(*hourly, "hourly", "wind_speed_10m", hours, a.hourWindSpeed) ||
            !numbers(*hourly, "hourly", "wind_direction_10m", hours, a.hourWindDirection))
            return false;

        std::vector<int64_t> dayStarts;
        if (!instants(*daily, "daily", dayStarts))
            return false;
        // A day starts at its local midnight as the upstream counted it, with its one offset: that
        // offset, not the tz database, tells which date the entry stands for.
        a.days.clear();
        for (int64_t start : dayStarts)
            a.days.push_back(date::floor<date::days>(instantOf(start + a.offset)));
        const size_t days = a.days.size();
        return numbers(*daily, "daily", "weather_code", days, a.dayCode) &&
               numbers(*daily, "daily", "temperature_2m_max", days, a.dayMaximum) &&
               numbers(*daily, "daily", "temperature_2m_min", days, a.dayMinimum) &&
               instantsOrNull(*daily, "daily", "sunrise", days, a.daySunrise) &&
               instantsOrNull(*daily, "daily", "sunset", days, a.daySunset);
    }

private:
    static constexpr const char* kCelsius = "\xC2\xB0" "C"; // the answer is UTF-8
    static constexpr const char* kKilometresPerHour = "km/h";
    static constexpr const char* kNoUnit = "undefined";

    bool fail(std::string reason)
    {
        why_ = std::move(reason);
        return false;
    }

    bool object(const char* name, const Json*& out)
    {
        out = member(doc_, name);
        if (out == nullptr || !out->is_object())
            return fail(std::string("\"") + name + "\" is absent or not an object");
        return true;
    }

    // A column the service has no value for comes entirely null with the unit "undefined": its
    // values are missing, not in another unit.
    bool unit(const Json& units, const Json& columns, const char* unitsName, const char* name, const char* expected)
    {
        const std::string* text = stringMember(units, name);
        if (text != nullptr && *text == expected)
            return true;
        if (text != nullptr && *text == kNoUnit) {
            const Json* column = member(columns, name);
            if (column != nullptr && column->is_array() &&
                std::all_of(column->begin(), column->end(), [](const Json& value) { return value.is_null(); }))
                return true;
        }
        return fail(std::string(unitsName) + "." + name + " is not " + expected);
    }

    const Json* array(const Json& parent, const char* parentName, const char* name)
    {
        const Json* value = member(parent, name);
        if (value == nullptr || !value->is_array()) {
            fail(std::string(parentName) + "." + name + " is absent or not an array");
            return nullptr;
        }
        return value;
    }

    const Json* series(const Json& parent, const char* parentName, const char* name, size_t length)
    {
        const Json* value = array(parent, parentName, name);
        if (value != nullptr && value->size() != length) {
            fail(std::string(parentName) + "." + name + " has " + std::to_string(value->size()) + " values for " +
                 std::to_string(length) + " times");
            return nullptr;
        }
        return value;
    }

    bool instants(const Json& parent, const char* parentName, std::vector<int64_t>& out)
    {
        const Json* times = array(parent, parentName, "time");
        if (times == nullptr)
            return false;
        out.clear();
        for (size_t i = 0; i < times->size(); ++i) {
            const std::optional<int64_t> seconds = instantSeconds((*times)[i]);
            if (!seconds)
                return fail(at((std::string(parentName) + ".time").c_str(), i) + " is not an instant in Unix seconds");
            out.push_back(*seconds);
        }
        return true;
    }

    bool numbers(const Json& parent, const char* parentName, const char* name, size_t length, const Json*& out)
    {
        out = series(parent, parentName, name, length);
        if (out == nullptr)
            return false;
        for (size_t i = 0; i < out->size(); ++i) {
            const Json& value = (*out)[i];
            if (!value.is_null() && !value.is_number())
                return fail(at((std::string(parentName) + "." + name).c_str(), i) + " is neither a number nor null");
        }
        return true;
    }

    bool instantsOrNull(const Json& parent, const char* parentName, const char* name, size_t length, const Json*& out)
    {
        out = series(parent, parentName, name, length);
        if (out == nullptr)
            return false;
        for (size_t i = 0; i < out->size(); ++i) {
            const Json& value = (*out)[i];
            if (!value.is_null() && !instantSeconds(value))
                return fail(at((std::string(parentName) + "." + name).c_str(), i) +
                            " is neither an instant in Unix seconds nor null");
        }
        return true;
    }

    const Json& doc_;
    std::string& why_;
};

// Only called on series ForecastReader checked: each entry is null or of the expected type.
std::optional<double> numberAt(const Json& series, size_t index)
{
    const Json& value = series[index];
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

std::optional<Instant> instantAt(const Json& series, size_t index)
{
    const std::optional<int64_t> seconds = instantSeconds(series[index]);
    if (!seconds)
        return std::nullopt;
    return instantOf(*seconds);
}

// A code that is no whole number, or too large to be one, is unknown like an absent one.
std::optional<int> weatherCodeAt(const Json& series, size_t index)
{
    const std::optional<double> code = numberAt(series, index);
    if (!code || std::trunc(*code) != *code || std::fabs(*code) > 1e6)
        return std::nullopt;
    return static_cast<int>(*code);
}

std::optional<size_t> dayIndex(const ForecastAnswer& a, date::local_days day)
{
    const date::sys_days wanted(day.time_since_epoch());
    const auto found = std::find(a.days.begin(), a.days.end(), wanted);
    if (found == a.days.end())
        return std::nullopt;
    return static_cast<size_t>(found - a.days.begin());
}

std::optional<size_t> hourIndex(const ForecastAnswer& a, Instant at)
{
    const auto found = std::find(a.hourTimes.begin(), a.hourTimes.end(), at.time_since_epoch().count());
    if (found == a.hourTimes.end())
        return std::nullopt;
    return static_cast<size_t>(found - a.hourTimes.begin());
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

// Strictly before its own day's sunrise or after its sunset; a bound the answer does not give makes
// no night, so an unknown sky is drawn by day.
bool isNight(const ForecastAnswer& a, const Slot& slot)
{
    const std::optional<size_t> day = dayIndex(a, slot.day);
    if (!day)
        return false;
    const std::optional<Instant> sunrise = instantAt(*a.daySunrise, *day);
    const std::optional<Instant> sunset = instantAt(*a.daySunset, *day);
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

// The day's lowest and highest temperature and its weather. The service cuts its daily values
// with one offset for the whole answer, so on a day the clocks change they cover a 24-hour window
// that is not the local day: that day is summed up from the hourly values over its true 23 or 25
// hours. Every other day keeps the daily section.
DaySummary daySummary(const ForecastAnswer& a, const date::time_zone& zone, date::local_days day, size_t index)
{
    const Instant start = zone.to_sys(day, date::choose::earliest);
    const Instant end = zone.to_sys(day + date::days(1), date::choose::earliest);
    if (end - start == std::chrono::hours(24))
        return {numberAt(*a.dayMinimum, index), numberAt(*a.dayMaximum, index), weatherCodeAt(*a.dayCode, index)};
    DaySummary summary;
    int worst = -2;
    for (size_t h = 0; h < a.hourTimes.size(); ++h) {
        const Instant at = instantOf(a.hourTimes[h]);
        if (at < start || at >= end)
            continue;
        if (const std::optional<double> t = numberAt(*a.hourTemperature, h)) {
            summary.minimum = summary.minimum ? std::min(*summary.minimum, *t) : *t;
            summary.maximum = summary.maximum ? std::max(*summary.maximum, *t) : *t;
        }
        const std::optional<int> code = weatherCodeAt(*a.hourCode, h);
        const int severity = severityOf(code);
        if (code && (severity > worst || (severity == worst && *code > *summary.code))) {
            worst = severity;
            summary.code = code;
        }
    }
    return summary;
}

// The zone by its tz database name; nullptr when the name is unknown or the database cannot be read.
const date::time_zone* findZone(const std::string& name, std::string& why)
{
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        why = "no time zone \"" + name + "\" in the tz database (tzdata)";
        return nullptr;
    }
}

// A GeoJSON Point within the Earth's ranges, as latitude and longitude; nullopt when it is not.
std::optional<std::pair<double, double>> pointOf(const Json* point)
{
    if (point == nullptr || !point->is_object())
        return std::nullopt;
    const std::string* type = stringMember(*point, "type");
    const Json* coordinates = member(*point, "coordinates");
    if (type == nullptr || *type != "Point" || coordinates == nullptr || !coordinates->is_array() ||
        coordinates->size() != 2 || !(*coordinates)[0].is_number() || !(*coordinates)[1].is_number())
        return std::nullopt;
    // GeoJSON order: longitude first.
    const double longitude = (*coordinates)[0].get<double>();
    const double latitude = (*coordinates)[1].get<double>();
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || latitude < -90 || latitude > 90 ||
        longitude < -180 || longitude > 180)
        return std::nullopt;
    return std::make_pair(latitude, longitude);
}

// One commune of the coordinates service: its town hall, or its centre when the town hall is
// absent or unreadable (an answer without either is refused).
std::optional<Centre> communeOf(const Json& commune, std::string& why)
{
    if (!commune.is_object()) {
        why = "the commune answer is not a JSON object";
        return std::nullopt;
    }
    Centre result;
    std::optional<std::pair<double, double>> at = pointOf(member(commune, "mairie"));
    result.townHall = at.has_value();
    if (!at)
        at = pointOf(member(commune, "centre"));
    if (!at) {
        why = "the commune answer has neither a town hall nor a centre that is a Point on Earth";
        return std::nullopt;
    }
    result.latitude = at->first;
    result.longitude = at->second;
    if (const std::string* name = stringMember(commune, "nom"))
        result.name = *name;
    return result;
}

} // namespace

std::string communeUrl(const std::string& geoBase, const std::string& official)
{
    return geoBase + "communes/" + percentEncoded(official) + "?fields=" + kCommuneFields;
}

std::string formerCommuneUrl(const std::string& geoBase, const std::string& official)
{
    return geoBase + "communes?ancienCode=" + percentEncoded(official) + "&fields=" + kCommuneFields;
}

std::string forecastUrl(const std::string& forecastBase, double latitude, double longitude, const std::string& zone)
{
    // Nine variables: Open-Meteo counts a call of more than ten as more than one.
    const std::string url = forecastBase + "v1/meteofrance?latitude=" + fourDecimals(latitude) +
                      "&longitude=" + fourDecimals(longitude) +
                      "&hourly=temperature_2m,weather_code,wind_speed_10m,wind_direction_10m"
                      "&daily=weather_code,temperature_2m_max,temperature_2m_min,sunrise,sunset"
                      "&timezone=" + percentEncoded(zone) + "&timeformat=unixtime&forecast_days=3";
    return url;
}

std::optional<Centre> parseCommuneAnswer(std::string_view json, std::string& why)
{
    const Json doc = parseAnswer(json);
    if (doc.is_discarded() || !doc.is_object()) {
        why = "the commune answer is not a JSON object";
        return std::nullopt;
    }
    return communeOf(doc, why);
}

std::optional<Centre> parseFormerCommuneAnswer(std::string_view json, std::string& why, int& communes)
{
    communes = -1;
    const Json doc = parseAnswer(json);
    if (doc.is_discarded() || !doc.is_array()) {
        why = "the answer for a former commune is not a JSON array";
        return std::nullopt;
    }
    communes = static_cast<int>(std::min<std::size_t>(doc.size(), 1000));
    if (communes != 1) {
        why = std::to_string(doc.size()) + (doc.size() == 1 ? " commune holds" : " communes hold") + " it";
        return std::nullopt;
    }
    return communeOf(doc[0], why);
}

std::string upstreamErrorReason(std::string_view json)
{
    static constexpr size_t kMaxReason = 200;
    const Json doc = parseAnswer(json);
    const Json* error = member(doc, "error");
    if (error == nullptr || !error->is_boolean() || !error->get<bool>())
        return "";
    const std::string* reason = stringMember(doc, "reason");
    std::string line = reason ? reason->substr(0, reason->find_first_of("\r\n")) : std::string();
    if (line.size() > kMaxReason) {
        // Cut before a UTF-8 sequence, not through it.
        size_t cut = kMaxReason;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
    }
    // Reasons are matched and shown as plain text; the log line they reach makes them safe again.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    // The answer said it is an error: the caller must not take an empty text for "no error".
    return line.empty() ? std::string("error without a reason") : line;
}

std::optional<PageValues> pageValuesFromAnswer(std::string_view json, const PlaceNames& place, const std::string& zone,
                                               int64_t now, std::string& why)
{
    if (!isInstantSeconds(now)) {
        why = "the clock is out of range";
        return std::nullopt;
    }
    const date::time_zone* tz = findZone(zone, why);
    if (tz == nullptr)
        return std::nullopt;
    const Json doc = parseAnswer(json);
    if (doc.is_discarded()) {
        why = "the answer is not JSON";
        return std::nullopt;
    }
    ForecastAnswer a;
    if (!ForecastReader(doc, why).read(a))
        return std::nullopt;

    // The page speaks to the minute: a slot at the minute of now is still to come.
    const Instant nowMinute = date::floor<std::chrono::minutes>(instantOf(now));
    const date::local_seconds localNow = tz->to_local(nowMinute);
    date::local_days today = date::floor<date::days>(localNow);
    std::optional<size_t> todayIndex = dayIndex(a, today);
    // The service's clock a little ahead of the relay's near midnight: its first day is already
    // tomorrow, which is today a few minutes later.
    if (!todayIndex && !a.days.empty() && a.days.front() == date::sys_days((today + date::days(1)).time_since_epoch()) &&
        (today + date::days(1)) - localNow <= kMidnightLeeway) {
        today += date::days(1);
        todayIndex = 0;
    }
    if (!todayIndex) {
        why = "daily.time lacks the local day of now";
        return std::nullopt;
    }
    const std::array<Slot, 4> slots = slotsAfter(*tz, localNow, nowMinute);
    std::array<size_t, 4> slotHours{};
    for (size_t s = 0; s < slots.size(); ++s) {
        const std::optional<size_t> hour = hourIndex(a, slots[s].at);
        if (!hour) {
            why = "hourly.time lacks " + std::to_string(slots[s].at.time_since_epoch().count()) + " (" +
                  clockText(slots[s].hour, 0) + " local)";
            return std::nullopt;
        }
        slotHours[s] = *hour;
    }

    const size_t d = *todayIndex;
    PageValues v;
    v.code = place.code;
    v.department = place.department;
    v.town = place.town;
    v.station = place.station;
    v.date = frenchDayText(date::year_month_day(today));
    v.update = frenchUpdateText(localNow);
    v.sun = "lever " + clockOrDashes(*tz, instantAt(*a.daySunrise, d)) + " - coucher " +
            clockOrDashes(*tz, instantAt(*a.daySunset, d));
    const DaySummary summary = daySummary(a, *tz, today, d);
    v.temperatures = "mini " + roundedText(summary.minimum) + "\xB0" "C / maxi " + roundedText(summary.maximum) +
                     "\xB0" "C";
    v.picture = kPictureFolder + pictureFile(summary.code, PictureSize::Day, false);
    for (size_t s = 0; s < slots.size(); ++s) {
        const size_t h = slotHours[s];
        v.time[s] = clockText(slots[s].hour, 0);
        v.slotPicture[s] = kPictureFolder + pictureFile(weatherCodeAt(*a.hourCode, h), PictureSize::Slot,
                                                        isNight(a, slots[s]));
        v.slotTemp[s] = roundedText(numberAt(*a.hourTemperature, h));
        v.windDir[s] = windSectorText(numberAt(*a.hourWindDirection, h));
        v.windSpeed[s] = roundedText(numberAt(*a.hourWindSpeed, h)) + " km/h";
    }
    return v;
}

} // namespace relay

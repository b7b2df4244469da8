// Reading the commune and forecast answers into a centre and the page's values, and building their addresses.
#include "relay/core/open_meteo.h"

#include <date/date.h>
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

// No zone of the tz database is farther from UTC than 14 h; a day is a safe bound.
constexpr int64_t kMaxOffset = 24 * 60 * 60;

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
    return seconds && isForecastInstant(*seconds) ? seconds : std::nullopt;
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

std::optional<int64_t> instantAt(const Json& series, size_t index)
{
    return instantSeconds(series[index]);
}

// A code that is no whole number, or too large to be one, is unknown like an absent one.
std::optional<int> weatherCodeAt(const Json& series, size_t index)
{
    const std::optional<double> code = numberAt(series, index);
    if (!code || std::trunc(*code) != *code || std::fabs(*code) > 1e6)
        return std::nullopt;
    return static_cast<int>(*code);
}

// The checked answer as the series every source's page is made from.
ForecastSeries seriesOf(const ForecastAnswer& a)
{
    ForecastSeries series;
    series.hours.reserve(a.hourTimes.size());
    for (size_t h = 0; h < a.hourTimes.size(); ++h)
        series.hours.push_back(ForecastHour{a.hourTimes[h], numberAt(*a.hourTemperature, h),
                                            numberAt(*a.hourWindSpeed, h), numberAt(*a.hourWindDirection, h),
                                            weatherCodeAt(*a.hourCode, h)});
    series.days.reserve(a.days.size());
    for (size_t d = 0; d < a.days.size(); ++d)
        series.days.push_back(ForecastDay{date::local_days(a.days[d].time_since_epoch()), numberAt(*a.dayMinimum, d),
                                          numberAt(*a.dayMaximum, d), weatherCodeAt(*a.dayCode, d),
                                          instantAt(*a.daySunrise, d), instantAt(*a.daySunset, d)});
    return series;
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
    if (!clockAndZoneUsable(zone, now, why))
        return std::nullopt;
    const Json doc = parseAnswer(json);
    if (doc.is_discarded()) {
        why = "the answer is not JSON";
        return std::nullopt;
    }
    ForecastAnswer a;
    if (!ForecastReader(doc, why).read(a))
        return std::nullopt;
    // The page is as new as the answer: its update line shows when the relay took it.
    return pageValuesFromSeries(seriesOf(a), place, zone, now, now, why);
}

} // namespace relay

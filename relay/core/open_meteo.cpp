// Reading the commune and forecast answers into a centre and the page's values, and building their addresses.
#include "relay/core/open_meteo.h"

#include "relay/core/french_date.h"
#include "relay/core/page_numbers.h"
#include "relay/core/weather_pictures.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace relay {

namespace {

using Json = nlohmann::json;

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

constexpr std::array<int, 4> kSlotHours = {0, 6, 12, 18};

// The members of a forecast answer that the page uses, checked once so that building the page
// cannot meet a surprise: every series has its time array's length, every time entry has its
// form, every value is null or of its type.
struct ForecastAnswer {
    LocalTime now;
    const Json* hourTimes = nullptr;
    const Json* hourTemperature = nullptr;
    const Json* hourCode = nullptr;
    const Json* hourWindSpeed = nullptr;
    const Json* hourWindDirection = nullptr;
    std::vector<CivilDate> days;
    const Json* dayCode = nullptr;
    const Json* dayMaximum = nullptr;
    const Json* dayMinimum = nullptr;
    const Json* daySunrise = nullptr;
    const Json* daySunset = nullptr;
};

class ForecastReader {
public:
    ForecastReader(const Json& doc, std::string& why) : doc_(doc), why_(why) {}

    bool read(ForecastAnswer& a)
    {
        if (!doc_.is_object())
            return fail("the answer is not a JSON object");
        const Json* current = nullptr;
        const Json* hourly = nullptr;
        const Json* daily = nullptr;
        if (!object("current", current) || !object("hourly", hourly) || !object("daily", daily))
            return false;

        const Json* now = member(*current, "time");
        if (now == nullptr || now->is_null())
            return fail("current.time is absent or null");
        const std::string* nowText = now->get_ptr<const std::string*>();
        const std::optional<LocalTime> nowTime = nowText ? parseIsoLocalTime(*nowText) : std::nullopt;
        if (!nowTime)
            return fail("current.time is not a local time YYYY-MM-DDTHH:MM");
        a.now = *nowTime;

        a.hourTimes = array(*hourly, "hourly", "time");
        if (a.hourTimes == nullptr)
            return false;
        for (size_t i = 0; i < a.hourTimes->size(); ++i) {
            const std::string* text = (*a.hourTimes)[i].get_ptr<const std::string*>();
            if (text == nullptr || !parseIsoLocalTime(*text))
                return fail(at("hourly.time", i) + " is not a local time YYYY-MM-DDTHH:MM");
        }
        const size_t hours = a.hourTimes->size();
        if (!numbers(*hourly, "hourly", "temperature_2m", hours, a.hourTemperature) ||
            !numbers(*hourly, "hourly", "weather_code", hours, a.hourCode) ||
            !numbers(*hourly, "hourly", "wind_speed_10m", hours, a.hourWindSpeed) ||
            !numbers(*hourly, "hourly", "wind_direction_10m", hours, a.hourWindDirection))
            return false;

        const Json* dayTimes = array(*daily, "daily", "time");
        if (dayTimes == nullptr)
            return false;
        a.days.clear();
        for (size_t i = 0; i < dayTimes->size(); ++i) {
            const std::string* text = (*dayTimes)[i].get_ptr<const std::string*>();
            const std::optional<CivilDate> day = text ? parseIsoDate(*text) : std::nullopt;
            if (!day)
                return fail(at("daily.time", i) + " is not a date YYYY-MM-DD");
            a.days.push_back(*day);
        }
        const size_t days = a.days.size();
        return numbers(*daily, "daily", "weather_code", days, a.dayCode) &&
               numbers(*daily, "daily", "temperature_2m_max", days, a.dayMaximum) &&
               numbers(*daily, "daily", "temperature_2m_min", days, a.dayMinimum) &&
               localTimes(*daily, "daily", "sunrise", days, a.daySunrise) &&
               localTimes(*daily, "daily", "sunset", days, a.daySunset);
    }

private:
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

    bool localTimes(const Json& parent, const char* parentName, const char* name, size_t length, const Json*& out)
    {
        out = series(parent, parentName, name, length);
        if (out == nullptr)
            return false;
        for (size_t i = 0; i < out->size(); ++i) {
            const Json& value = (*out)[i];
            const std::string* text = value.get_ptr<const std::string*>();
            if (!value.is_null() && (text == nullptr || !parseIsoLocalTime(*text)))
                return fail(at((std::string(parentName) + "." + name).c_str(), i) +
                            " is neither a local time YYYY-MM-DDTHH:MM nor null");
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

std::optional<LocalTime> localTimeAt(const Json& series, size_t index)
{
    const std::string* text = series[index].get_ptr<const std::string*>();
    return text ? parseIsoLocalTime(*text) : std::nullopt;
}

// A code that is no whole number, or too large to be one, is unknown like an absent one.
std::optional<int> weatherCodeAt(const Json& series, size_t index)
{
    const std::optional<double> code = numberAt(series, index);
    if (!code || std::trunc(*code) != *code || std::fabs(*code) > 1e6)
        return std::nullopt;
    return static_cast<int>(*code);
}

std::optional<size_t> dayIndex(const ForecastAnswer& a, const CivilDate& date)
{
    const auto found = std::find(a.days.begin(), a.days.end(), date);
    if (found == a.days.end())
        return std::nullopt;
    return static_cast<size_t>(found - a.days.begin());
}

std::optional<size_t> hourIndex(const ForecastAnswer& a, const LocalTime& time)
{
    const std::string wanted = isoLocalTime(time);
    for (size_t i = 0; i < a.hourTimes->size(); ++i)
        if (*(*a.hourTimes)[i].get_ptr<const std::string*>() == wanted)
            return i;
    return std::nullopt;
}

// The first four of 00:00, 06:00, 12:00 and 18:00 at or after now; they reach into the next day
// at the latest.
std::array<LocalTime, 4> slotTimes(const LocalTime& now)
{
    std::array<LocalTime, 4> slots;
    size_t count = 0;
    const int64_t nowMinutes = minutesFromEpoch(now);
    for (CivilDate day = now.date; count < slots.size(); day = nextDay(day)) {
        for (int hour : kSlotHours) {
            const LocalTime slot{day, hour, 0};
            if (count < slots.size() && minutesFromEpoch(slot) >= nowMinutes)
                slots[count++] = slot;
        }
    }
    return slots;
}

// Strictly before that day's sunrise or after its sunset; a bound the answer does not give makes
// no night, so an unknown sky is drawn by day.
bool isNight(const ForecastAnswer& a, const LocalTime& slot)
{
    const std::optional<size_t> day = dayIndex(a, slot.date);
    if (!day)
        return false;
    const int64_t minutes = minutesFromEpoch(slot);
    const std::optional<LocalTime> sunrise = localTimeAt(*a.daySunrise, *day);
    const std::optional<LocalTime> sunset = localTimeAt(*a.daySunset, *day);
    return (sunrise && minutes < minutesFromEpoch(*sunrise)) || (sunset && minutes > minutesFromEpoch(*sunset));
}

std::string clockOrDashes(const std::optional<LocalTime>& time)
{
    return time ? clockText(time->hour, time->minute) : std::string("--");
}

} // namespace

std::string communeUrl(const std::string& geoBase, const std::string& official)
{
    return geoBase + "communes/" + percentEncoded(official) + "?fields=nom,centre";
}

std::string forecastUrl(const std::string& forecastBase, double latitude, double longitude)
{
    static const char kSeries[] = "temperature_2m,weather_code,wind_speed_10m,wind_direction_10m";
    return forecastBase + "v1/meteofrance?latitude=" + fourDecimals(latitude) +
           "&longitude=" + fourDecimals(longitude) + "&current=" + kSeries + "&hourly=" + kSeries +
           "&daily=weather_code,temperature_2m_max,temperature_2m_min,sunrise,sunset"
           "&timezone=Europe%2FParis&forecast_days=3";
}

std::optional<Centre> parseCommuneAnswer(std::string_view json, std::string& why)
{
    const Json doc = parseAnswer(json);
    if (doc.is_discarded() || !doc.is_object()) {
        why = "the commune answer is not a JSON object";
        return std::nullopt;
    }
    const Json* centre = member(doc, "centre");
    if (centre == nullptr || !centre->is_object()) {
        why = "the commune answer has no centre object";
        return std::nullopt;
    }
    const std::string* type = stringMember(*centre, "type");
    if (type == nullptr || *type != "Point") {
        why = "the commune centre is not a Point";
        return std::nullopt;
    }
    const Json* coordinates = member(*centre, "coordinates");
    if (coordinates == nullptr || !coordinates->is_array() || coordinates->size() != 2 ||
        !(*coordinates)[0].is_number() || !(*coordinates)[1].is_number()) {
        why = "the commune centre's coordinates are not two numbers";
        return std::nullopt;
    }
    // GeoJSON order: longitude first.
    Centre result;
    result.longitude = (*coordinates)[0].get<double>();
    result.latitude = (*coordinates)[1].get<double>();
    if (!std::isfinite(result.latitude) || !std::isfinite(result.longitude) || result.latitude < -90 ||
        result.latitude > 90 || result.longitude < -180 || result.longitude > 180) {
        why = "the commune centre's coordinates are out of range";
        return std::nullopt;
    }
    if (const std::string* name = stringMember(doc, "nom"))
        result.name = *name;
    return result;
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
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    // The answer said it is an error: the caller must not take an empty text for "no error".
    return line.empty() ? std::string("error without a reason") : line;
}

std::optional<PageValues> pageValuesFromAnswer(std::string_view json, const PlaceNames& place, std::string& why)
{
    const Json doc = parseAnswer(json);
    if (doc.is_discarded()) {
        why = "the answer is not JSON";
        return std::nullopt;
    }
    ForecastAnswer a;
    if (!ForecastReader(doc, why).read(a))
        return std::nullopt;

    const std::optional<size_t> today = dayIndex(a, a.now.date);
    if (!today) {
        why = "daily.time lacks the day of current.time";
        return std::nullopt;
    }
    const std::array<LocalTime, 4> slots = slotTimes(a.now);
    std::array<size_t, 4> slotHours{};
    for (size_t s = 0; s < slots.size(); ++s) {
        const std::optional<size_t> hour = hourIndex(a, slots[s]);
        if (!hour) {
            why = "hourly.time lacks " + isoLocalTime(slots[s]);
            return std::nullopt;
        }
        slotHours[s] = *hour;
    }

    PageValues v;
    v.code = place.code;
    v.department = place.department;
    v.town = place.town;
    v.station = place.station;
    v.date = frenchDayText(a.now.date);
    v.update = frenchUpdateText(a.now);
    v.sun = "lever " + clockOrDashes(localTimeAt(*a.daySunrise, *today)) + " - coucher " +
            clockOrDashes(localTimeAt(*a.daySunset, *today));
    v.temperatures = "mini " + roundedText(numberAt(*a.dayMinimum, *today)) + "\xB0" "C / maxi " +
                     roundedText(numberAt(*a.dayMaximum, *today)) + "\xB0" "C";
    v.picture = kPictureFolder + pictureFile(weatherCodeAt(*a.dayCode, *today), PictureSize::Day, false);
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

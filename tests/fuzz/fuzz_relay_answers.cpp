// Fuzzes the reading of the upstream answers: no crash on any bytes, a reason for every refusal, and every page built reads back in the viewer.
#include "relay/core/open_meteo.h"
#include "relay/core/page_writer.h"
#include "relay/core/weather_pictures.h"
#include "viewer/core/forecast.h"

#include <date/tz.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isOneLine(const std::string& text)
{
    return text.find_first_of("\r\n") == std::string::npos;
}

// Addresses the page gives are the picture folder and a name of the table.
void checkPicture(const std::string& address)
{
    const std::string folder = relay::kPictureFolder;
    check(address.compare(0, folder.size(), folder) == 0);
    check(relay::isPictureFile(std::string_view(address).substr(folder.size())));
}

void checkPage(const relay::PageValues& v, const relay::PlaceNames& place)
{
    check(v.code == place.code && v.town == place.town && v.station == place.station);
    checkPicture(v.picture);
    for (size_t slot = 0; slot < 4; ++slot)
        checkPicture(v.slotPicture[slot]);

    // As the viewer downloads it: line ends become spaces.
    std::string page = relay::writePage(v);
    std::replace(page.begin(), page.end(), '\n', ' ');
    const std::string base = "http://relay/";
    Forecast f;
    f.Page = page;
    f.Parse(base);
    check(f.Town == v.town);
    check(f.Date == v.date);
    check(f.Update == v.update);
    check(f.Temperatures == v.temperatures);
    check(f.PictureUrl == base + v.picture);
    for (size_t slot = 0; slot < 4; ++slot) {
        check(f.Time[slot] == v.time[slot]);
        check(f.SlotPictureUrl[slot] == base + v.slotPicture[slot]);
        check(f.SlotTemp[slot] == v.slotTemp[slot]);
        check(f.WindDir[slot] == v.windDir[slot]);
    }
}

// Whatever the centre, its address carries plain decimals with four places.
void checkCoordinate(const std::string& url, const std::string& key)
{
    const size_t start = url.find(key);
    check(start != std::string::npos);
    const size_t from = start + key.size();
    const std::string number = url.substr(from, url.find('&', from) - from);
    check(number.find_first_not_of("-0123456789.") == std::string::npos);
    check(number.find('-', 1) == std::string::npos);
    const size_t point = number.find('.');
    check(point != std::string::npos && point > 0 && number.size() - point == 5);
}

// An answer that is JSON by construction, so that the bytes go into times, values and nulls
// instead of breaking the syntax: raw bytes seldom get past the parser. It is built as the
// upstream builds one at now for a zone: one offset, the zone's at now, cuts three days from
// now's local midnight by that offset, with 72 hourly instants. Each hour's temperature is its
// index, so the slots are checked by reading each instant's wall time here, rather than by the
// relay's own search from wall times to instants.
struct BuiltAnswer {
    std::string text;
    int64_t now = 0;
    const char* zone = "";
    bool usable = false; // units may be spoilt on purpose
    std::array<std::string, 4> times;
    std::array<std::string, 4> temps;
};

// The zones of the place table, and one whose clocks change at midnight.
constexpr std::array<const char*, 10> kZones = {
    "Europe/Paris",   "America/Guadeloupe", "America/Martinique", "America/Cayenne",       "Indian/Reunion",
    "America/Miquelon", "Indian/Mayotte",  "America/St_Barthelemy", "America/Marigot",  "Atlantic/Azores"};

std::string twoDigits(long long n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02lld", n);
    return text;
}

// Written as text: building a tree of the answer each run would cost more than reading it.
class ArrayText {
public:
    void add(const std::string& item)
    {
        text_ += text_.empty() ? "[" : ",";
        text_ += item;
    }
    std::string text() const { return text_.empty() ? "[]" : text_ + "]"; }

private:
    std::string text_;
};

std::string numberOrNull(FuzzedDataProvider& in, double value)
{
    if (in.ConsumeIntegral<uint8_t>() < 24)
        return "null";
    return nlohmann::json(value).dump();
}

BuiltAnswer buildAnswer(FuzzedDataProvider& in)
{
    BuiltAnswer built;
    built.zone = kZones[in.ConsumeIntegralInRange<size_t>(0, kZones.size() - 1)];
    // From the second day of 1970 to a few days before the year 10000, where instants end.
    built.now = in.ConsumeIntegralInRange<int64_t>(2 * 86400, 253402300800 - 5 * 86400);
    const date::time_zone* tz = date::locate_zone(built.zone);
    const int64_t offset = tz->get_info(date::sys_seconds(std::chrono::seconds(built.now))).offset.count();
    const int64_t firstDay = ((built.now + offset) / 86400) * 86400 - offset;

    ArrayText dayTimes, dayCodes, dayMaxima, dayMinima, sunrises, sunsets;
    for (int64_t d = 0; d < 3; ++d) {
        const int64_t start = firstDay + d * 86400;
        dayTimes.add(std::to_string(start));
        dayCodes.add(numberOrNull(in, in.ConsumeIntegralInRange(-1, 100)));
        dayMaxima.add(numberOrNull(in, in.ConsumeFloatingPoint<double>()));
        dayMinima.add(numberOrNull(in, in.ConsumeFloatingPointInRange(-40.0, 40.0)));
        for (ArrayText* sun : {&sunrises, &sunsets}) {
            const int64_t at = start + in.ConsumeIntegralInRange<int64_t>(0, 86399);
            sun->add(in.ConsumeIntegral<uint8_t>() < 24 ? "null" : std::to_string(at));
        }
    }

    // The page counts whole minutes: a slot at the minute of now is to come.
    const int64_t nowMinute = built.now / 60 * 60;
    size_t slot = 0;
    ArrayText hourTimes, temperatures, codes, speeds, directions;
    for (int64_t i = 0; i < 72; ++i) {
        const int64_t at = firstDay + i * 3600;
        hourTimes.add(std::to_string(at));
        const std::string temperature = numberOrNull(in, static_cast<double>(i));
        temperatures.add(temperature);
        codes.add(numberOrNull(in, in.ConsumeIntegralInRange(-1, 100)));
        speeds.add(numberOrNull(in, in.ConsumeFloatingPointInRange(0.0, 200.0)));
        directions.add(numberOrNull(in, in.ConsumeFloatingPoint<double>()));

        // A wall time a change repeats counts once, at its first coming.
        const date::local_seconds wall = tz->to_local(date::sys_seconds(std::chrono::seconds(at)));
        const auto sinceMidnight = wall - date::floor<date::days>(wall);
        const long long hour = std::chrono::duration_cast<std::chrono::hours>(sinceMidnight).count();
        const bool firstComing = tz->to_sys(wall, date::choose::earliest).time_since_epoch().count() == at;
        if (slot < 4 && at >= nowMinute && sinceMidnight % std::chrono::hours(6) == std::chrono::seconds(0) &&
            firstComing) {
            built.times[slot] = twoDigits(hour) + "h00";
            built.temps[slot] = temperature == "null" ? "--" : std::to_string(i);
            ++slot;
        }
    }

    const bool celsius = in.ConsumeIntegral<uint8_t>() >= 8;
    const bool kilometres = in.ConsumeIntegral<uint8_t>() >= 8;
    built.usable = celsius && kilometres && slot == 4;
    built.text = std::string("{\"utc_offset_seconds\":") + std::to_string(offset) + ",\"timezone\":\"" + built.zone +
                 "\",\"hourly_units\":{\"time\":\"unixtime\",\"temperature_2m\":\"" +
                 (celsius ? "\xC2\xB0" "C" : "\xC2\xB0" "F") + "\",\"wind_speed_10m\":\"" +
                 (kilometres ? "km/h" : "m/s") + "\"},\"hourly\":{\"time\":" + hourTimes.text() +
                 ",\"temperature_2m\":" + temperatures.text() + ",\"weather_code\":" + codes.text() +
                 ",\"wind_speed_10m\":" + speeds.text() + ",\"wind_direction_10m\":" + directions.text() +
                 "},\"daily_units\":{\"temperature_2m_max\":\"\xC2\xB0" "C\",\"temperature_2m_min\":\"\xC2\xB0" "C\"}"
                 ",\"daily\":{\"time\":" + dayTimes.text() + ",\"weather_code\":" + dayCodes.text() +
                 ",\"temperature_2m_max\":" + dayMaxima.text() + ",\"temperature_2m_min\":" + dayMinima.text() +
                 ",\"sunrise\":" + sunrises.text() + ",\"sunset\":" + sunsets.text() + "}}";
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const relay::PlaceNames place{74010, "74", "Annecy", "Annecy"};

    // Raw bytes, read for a fixed place and time: what the seeds hold.
    std::string why;
    const auto values = relay::pageValuesFromAnswer(answer, place, "Europe/Paris", 1'797'513'300, why);
    if (values)
        checkPage(*values, place);
    else
        check(!why.empty() && isOneLine(why));

    why.clear();
    const auto centre = relay::parseCommuneAnswer(answer, why);
    if (centre) {
        check(std::isfinite(centre->latitude) && std::fabs(centre->latitude) <= 90);
        check(std::isfinite(centre->longitude) && std::fabs(centre->longitude) <= 180);
        const std::string url =
            relay::forecastUrl("http://f/", centre->latitude, centre->longitude, "Europe/Paris");
        checkCoordinate(url, "latitude=");
        checkCoordinate(url, "longitude=");
    } else {
        check(!why.empty() && isOneLine(why));
    }

    // The same bytes as a list of communes a former one merged into: one point on Earth, or a reason.
    why.clear();
    int communes = 0;
    const auto merged = relay::parseFormerCommuneAnswer(answer, why, communes);
    check(merged.has_value() == (communes == 1 && why.empty()));
    check(merged ? std::fabs(merged->latitude) <= 90 && std::fabs(merged->longitude) <= 180
                 : !why.empty() && isOneLine(why));

    const std::string reason = relay::upstreamErrorReason(answer);
    check(reason.size() <= 200);
    check(std::none_of(reason.begin(), reason.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));

    FuzzedDataProvider in(data, size);
    const BuiltAnswer built = buildAnswer(in);
    why.clear();
    const auto builtValues = relay::pageValuesFromAnswer(built.text, place, built.zone, built.now, why);
    check(builtValues.has_value() == built.usable);
    check(builtValues || (!why.empty() && isOneLine(why)));
    if (builtValues) {
        checkPage(*builtValues, place);
        check(builtValues->time == built.times);
        check(builtValues->slotTemp == built.temps);
    }
    return 0;
}

// Fuzzes the reading of the upstream answers: no crash on any bytes, a reason for every refusal, and every page built reads back in the viewer.
#include "relay/core/french_date.h"
#include "relay/core/open_meteo.h"
#include "relay/core/page_writer.h"
#include "relay/core/weather_pictures.h"
#include "viewer/core/forecast.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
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
// instead of breaking the syntax: raw bytes seldom get past the parser. Hourly entries run every
// three hours over three days from the day of now (fewer entries, more runs), and each hour's
// temperature is its number of hours from the first midnight, so the slots can be checked by
// counting hours rather than by the relay's own date code.
struct BuiltAnswer {
    std::string text;
    bool usable = false; // the answer is complete, so only a current.time that is no real time spoils it
    std::array<std::string, 4> times;
    std::array<std::string, 4> temps;
};

std::string twoDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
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

std::string quoted(const std::string& text)
{
    return '"' + text + '"';
}

std::string numberOrNull(FuzzedDataProvider& in, double value)
{
    if (in.ConsumeIntegral<uint8_t>() < 24)
        return "null";
    return nlohmann::json(value).dump();
}

BuiltAnswer buildAnswer(FuzzedDataProvider& in)
{
    // Up to 9998, so that the third day still has a four-digit year.
    const int year = in.ConsumeIntegralInRange(0, 9998);
    const int month = in.ConsumeIntegralInRange(1, 12);
    const int day = in.ConsumeIntegralInRange(1, 31);
    const int hour = in.ConsumeIntegralInRange(0, 23);
    const int minute = in.ConsumeIntegralInRange(0, 59);
    char now[64];
    std::snprintf(now, sizeof now, "%04d-%02d-%02dT%02d:%02d", year, month, day, hour, minute);
    const std::optional<relay::LocalTime> nowTime = relay::parseIsoLocalTime(now);

    BuiltAnswer built;
    built.usable = nowTime.has_value();
    std::vector<relay::CivilDate> days = {nowTime ? nowTime->date : relay::CivilDate{2026, 12, 17}};
    days.push_back(relay::nextDay(days.back()));
    days.push_back(relay::nextDay(days.back()));

    ArrayText dayTimes, dayCodes, dayMaxima, dayMinima, sunrises, sunsets;
    for (const relay::CivilDate& d : days) {
        dayTimes.add(quoted(relay::isoDate(d)));
        dayCodes.add(numberOrNull(in, in.ConsumeIntegralInRange(-1, 100)));
        dayMaxima.add(numberOrNull(in, in.ConsumeFloatingPoint<double>()));
        dayMinima.add(numberOrNull(in, in.ConsumeFloatingPointInRange(-40.0, 40.0)));
        for (ArrayText* sun : {&sunrises, &sunsets}) {
            const relay::LocalTime at{d, in.ConsumeIntegralInRange(0, 23), in.ConsumeIntegralInRange(0, 59)};
            sun->add(in.ConsumeIntegral<uint8_t>() < 24 ? "null" : quoted(relay::isoLocalTime(at)));
        }
    }

    ArrayText hourTimes, temperatures, codes, speeds, directions;
    std::vector<bool> nullTemperature(72);
    for (size_t d = 0; d < days.size(); ++d) {
        for (int h = 0; h < 24; h += 3) {
            const size_t hours = d * 24 + static_cast<size_t>(h);
            hourTimes.add(quoted(relay::isoLocalTime({days[d], h, 0})));
            const std::string temperature = numberOrNull(in, static_cast<double>(hours));
            temperatures.add(temperature);
            nullTemperature[hours] = temperature == "null";
            codes.add(numberOrNull(in, in.ConsumeIntegralInRange(-1, 100)));
            speeds.add(numberOrNull(in, in.ConsumeFloatingPointInRange(0.0, 200.0)));
            directions.add(numberOrNull(in, in.ConsumeFloatingPoint<double>()));
        }
    }
    built.text = std::string("{\"utc_offset_seconds\":3600,\"timezone\":\"Europe/Paris\",\"current\":{\"time\":\"") +
                 now + "\",\"interval\":900},\"hourly\":{\"time\":" + hourTimes.text() +
                 ",\"temperature_2m\":" + temperatures.text() + ",\"weather_code\":" + codes.text() +
                 ",\"wind_speed_10m\":" + speeds.text() + ",\"wind_direction_10m\":" + directions.text() +
                 "},\"daily\":{\"time\":" + dayTimes.text() + ",\"weather_code\":" + dayCodes.text() +
                 ",\"temperature_2m_max\":" + dayMaxima.text() + ",\"temperature_2m_min\":" + dayMinima.text() +
                 ",\"sunrise\":" + sunrises.text() + ",\"sunset\":" + sunsets.text() + "}}";

    // The first slot is the first hour of 0, 6, 12, 18 at or after now, counted from the first day.
    const int first = (hour * 60 + minute + 359) / 360 * 6;
    for (size_t slot = 0; slot < 4; ++slot) {
        const int index = first + 6 * static_cast<int>(slot);
        built.times[slot] = twoDigits(index % 24) + "h00";
        built.temps[slot] = nullTemperature[static_cast<size_t>(index)] ? "--" : std::to_string(index);
    }
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const relay::PlaceNames place{74010, "74", "Annecy", "Annecy"};

    std::string why;
    const auto values = relay::pageValuesFromAnswer(answer, place, why);
    if (values)
        checkPage(*values, place);
    else
        check(!why.empty() && isOneLine(why));

    why.clear();
    const auto centre = relay::parseCommuneAnswer(answer, why);
    if (centre) {
        check(std::isfinite(centre->latitude) && std::fabs(centre->latitude) <= 90);
        check(std::isfinite(centre->longitude) && std::fabs(centre->longitude) <= 180);
        const std::string url = relay::forecastUrl("http://f/", centre->latitude, centre->longitude);
        checkCoordinate(url, "latitude=");
        checkCoordinate(url, "longitude=");
    } else {
        check(!why.empty() && isOneLine(why));
    }

    const std::string reason = relay::upstreamErrorReason(answer);
    check(reason.size() <= 200);
    check(std::none_of(reason.begin(), reason.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));

    FuzzedDataProvider in(data, size);
    const BuiltAnswer built = buildAnswer(in);
    why.clear();
    const auto builtValues = relay::pageValuesFromAnswer(built.text, place, why);
    check(builtValues.has_value() == built.usable);
    if (builtValues) {
        checkPage(*builtValues, place);
        check(builtValues->time == built.times);
        check(builtValues->slotTemp == built.temps);
    }
    return 0;
}

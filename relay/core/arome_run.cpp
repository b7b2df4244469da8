// AROME 0.025° runs: names, paths, hour groups, and the table of the fields the pages read.
#include "relay/core/arome_run.h"

#include <date/date.h>

#include <chrono>
#include <cstdio>

namespace relay {

namespace {

constexpr std::array<AromeHourGroup, 9> kGroups = {{{"00H06H", 0, 6},
                                                    {"07H12H", 7, 12},
                                                    {"13H18H", 13, 18},
                                                    {"19H24H", 19, 24},
                                                    {"25H30H", 25, 30},
                                                    {"31H36H", 31, 36},
                                                    {"37H42H", 37, 42},
                                                    {"43H48H", 43, 48},
                                                    {"49H51H", 49, 51}}};

constexpr uint8_t kGround = 1;
constexpr uint8_t kHeightAboveGround = 103;

// The identities as Météo-France writes them (centre 84). Precipitation and its parts are the
// WMO "rate" parameters under statistical process 1 (accumulation), which makes them amounts in
// kg/m² since the run's start.
// Total cloud cover and CAPE are matched on their parameter alone: their surface and template
// are Météo-France's own choice (ecCodes shows the cloud cover as "unknown").
constexpr std::array<AromeFieldSpec, kAromeFieldCount> kSpecs = {{
    {AromeField::Temperature, AromePackage::SP1, 0, 0, 0, kHeightAboveGround, 2, -1, false, true},
    {AromeField::WindU, AromePackage::SP1, 0, 2, 2, kHeightAboveGround, 10, -1, false, true},
    {AromeField::WindV, AromePackage::SP1, 0, 2, 3, kHeightAboveGround, 10, -1, false, true},
    {AromeField::Precipitation, AromePackage::SP1, 0, 1, 52, kGround, 0, 1, true, false},
    {AromeField::Snow, AromePackage::SP1, 0, 1, 66, kGround, 0, 1, true, false},
    {AromeField::Graupel, AromePackage::SP1, 0, 1, 75, kGround, 0, 1, true, false},
    {AromeField::CloudCover, AromePackage::SP1, 0, 6, 1, kAnySurface, 0, kAnyStatistics, false, false},
    {AromeField::Cape, AromePackage::SP2, 0, 7, 6, kAnySurface, 0, kAnyStatistics, false, true},
}};

bool stepFits(const AromeFieldSpec& spec, const Grib2Identity& id)
{
    if (id.endHour < 0 || id.endHour > kAromeLastHour || (id.endHour == 0 && !spec.atHourZero))
        return false;
    if (spec.fromRunStart)
        return id.startHour == 0 && id.endHour >= 1;
    if (spec.statistics == -1 || id.statistics == -1)
        return id.startHour == id.endHour;
    // A field matched on its parameter alone stands for the step it ends at, whatever range it
    // was processed over: how Météo-France encodes it is not documented.
    return true;
}

} // namespace

std::string aromeRunName(int64_t runTime)
{
    const date::sys_seconds instant{std::chrono::seconds(runTime)};
    return date::format("%Y-%m-%dT%H:%M:%SZ", instant);
}

std::optional<int64_t> parseAromeRunName(std::string_view name)
{
    // Exactly "YYYY-MM-DDTHH:00:00Z": nothing more, nothing less.
    if (name.size() != 20 || name[4] != '-' || name[7] != '-' || name[10] != 'T' || name[13] != ':' ||
        name[16] != ':' || name[19] != 'Z')
        return std::nullopt;
    constexpr size_t kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (size_t i : kDigits)
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
    auto number = [&](size_t at, size_t count) {
        int value = 0;
        for (size_t i = at; i < at + count; ++i)
            value = value * 10 + (name[i] - '0');
        return value;
    };
    const date::year_month_day day{date::year(number(0, 4)), date::month(static_cast<unsigned>(number(5, 2))),
                                   date::day(static_cast<unsigned>(number(8, 2)))};
    const int hour = number(11, 2);
    if (!day.ok() || number(0, 4) < 1970 || hour > 23 || number(14, 2) != 0 || number(17, 2) != 0)
        return std::nullopt;
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(date::sys_days(day).time_since_epoch()).count() + hour * 3600;
    if (seconds % kAromeRunInterval != 0)
        return std::nullopt;
    return seconds;
}

int64_t aromeRunAtOrBefore(int64_t t)
{
    int64_t remainder = t % kAromeRunInterval;
    if (remainder < 0)
        remainder += kAromeRunInterval;
    return t - remainder;
}

const std::array<AromeHourGroup, 9>& aromeHourGroups()
{
    return kGroups;
}

const AromeHourGroup* aromeHourGroupOf(int hour)
{
    for (const AromeHourGroup& group : kGroups)
        if (hour >= group.first && hour <= group.last)
            return &group;
    return nullptr;
}

const char* aromePackageName(AromePackage package)
{
    return package == AromePackage::SP1 ? "SP1" : "SP2";
}

std::string aromeFilePath(int64_t runTime, AromePackage package, const AromeHourGroup& group)
{
    const std::string run = aromeRunName(runTime);
    const std::string pkg = aromePackageName(package);
    return run + "/arome/0025/" + pkg + "/arome__0025__" + pkg + "__" + group.name + "__" + run + ".grib2";
}

const std::array<AromeFieldSpec, kAromeFieldCount>& aromeFieldSpecs()
{
    return kSpecs;
}

const AromeFieldSpec& aromeFieldSpec(AromeField field)
{
    return kSpecs[static_cast<size_t>(field)];
}

std::optional<AromeField> aromeFieldOf(const Grib2Identity& id)
{
    for (const AromeFieldSpec& spec : kSpecs) {
        if (id.discipline != spec.discipline || id.category != spec.category || id.number != spec.number)
            continue;
        if (spec.surfaceType != kAnySurface && (id.surfaceType != spec.surfaceType || id.surfaceValue != spec.surfaceValue))
            continue;
        if (spec.statistics != kAnyStatistics && id.statistics != spec.statistics)
            continue;
        if (stepFits(spec, id))
            return spec.field;
    }
    return std::nullopt;
}

const Grib2Grid& aromeGrid()
{
    static const Grib2Grid grid = [] {
        Grib2Grid g;
        g.ni = 1121;
        g.nj = 717;
        // North to south, west to east (scanning mode 0), as the files store it.
        g.firstLatitude = 55400000;
        g.firstLongitude = -12000000;
        g.lastLatitude = 37500000;
        g.lastLongitude = 16000000;
        g.iIncrement = 25000;
        g.jIncrement = 25000;
        g.scanningMode = 0;
        return g;
    }();
    return grid;
}

} // namespace relay

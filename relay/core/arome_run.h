// Météo-France's AROME 0.025° France runs: their names, their files' paths, and the fields the pages read from them.
#pragma once

#include "relay/core/grib2_message.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

// A run starts every 3 hours (00, 03, ... 21 UTC) and reaches 51 hours ahead.
constexpr int64_t kAromeRunInterval = 3 * 60 * 60;
constexpr int kAromeLastHour = 51;

// "2026-12-17T03:00:00Z" for the run of that instant (Unix seconds, on a run boundary).
std::string aromeRunName(int64_t runTime);
// The run's instant from its name; nullopt for any other text or an instant off the 3-hour grid.
std::optional<int64_t> parseAromeRunName(std::string_view name);
// The latest run time at or before t: where probing for the newest run starts.
int64_t aromeRunAtOrBefore(int64_t t);

// The files of a package come by hour group; each group's name gives its first and last hour.
struct AromeHourGroup {
    const char* name; // "00H06H"
    int first;
    int last;
};
const std::array<AromeHourGroup, 9>& aromeHourGroups();
// The group that holds hour (0 to 51); nullptr otherwise.
const AromeHourGroup* aromeHourGroupOf(int hour);

// "SP1", "SP2": the packages the pages read.
enum class AromePackage { SP1, SP2 };
const char* aromePackageName(AromePackage package);

// "pnt/<RUN>/arome/0025/<PKG>/arome__0025__<PKG>__<GROUP>__<RUN>.grib2" without the leading
// "pnt/", to be put behind the configured base address (which ends in "pnt/").
std::string aromeFilePath(int64_t runTime, AromePackage package, const AromeHourGroup& group);

// The fields a page is made from.
enum class AromeField {
    Temperature,   // 2 m, K
    WindU,         // 10 m, m/s, towards the east
    WindV,         // 10 m, m/s, towards the north
    Precipitation, // total precipitation accumulated since the run's start, kg/m² (mm)
    Snow,          // its snow part, kg/m²
    Graupel,       // its graupel part, kg/m²
    CloudCover,    // total cloud cover, %
    Cape,          // convective available potential energy, J/kg
};
constexpr int kAromeFieldCount = 8;

// Wildcards of the table below: a field matched on its parameter alone.
constexpr uint8_t kAnySurface = 255;
constexpr int kAnyStatistics = -2;

// How a field is recognised in a message, by numbers only: Météo-France's local parameters are
// unknown to some ecCodes versions, so names would not match.
struct AromeFieldSpec {
    AromeField field;
    AromePackage package;
    uint8_t discipline;
    uint8_t category;
    uint8_t number;
    uint8_t surfaceType; // or kAnySurface
    double surfaceValue;
    int statistics;     // typeOfStatisticalProcessing, -1 for an instant (template 4.0), or kAnyStatistics
    bool fromRunStart;  // its statistical range starts at the run's start (accumulations)
    bool atHourZero;    // present in hour 0's messages (accumulations and cloud cover are not)
};
const std::array<AromeFieldSpec, kAromeFieldCount>& aromeFieldSpecs();
const AromeFieldSpec& aromeFieldSpec(AromeField field);
// The field a message holds when it is one the pages read, and its step fits its statistical
// range; nullopt for every other message of the file, which is skipped.
std::optional<AromeField> aromeFieldOf(const Grib2Identity& identity);

// The grid every message of a run must be on: 1121 × 717 points every 0.025°, from 12° W to 16° E
// and 37.5° N to 55.4° N, stored from the north-west corner.
const Grib2Grid& aromeGrid();

} // namespace relay

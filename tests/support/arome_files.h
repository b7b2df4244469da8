// AROME run files made with ecCodes from its own GRIB2 sample: the fields the relay reads, encoded as Météo-France's files encode them, over any regular grid.
#pragma once

#include "relay/core/arome_run.h"

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

// A regular grid stored from its north-west corner, rows running south.
struct FixtureGrid {
    long ni = 0;
    long nj = 0;
    double north = 0;
    double west = 0;
    double step = 0.025;
};

// The grid of Météo-France's AROME 0.025° France files.
FixtureGrid fullAromeGrid();

enum class Packing { Simple, Ccsds, Jpeg2000 };

// A field's value at (latitude, longitude) at `hour` of the run, in the files' units (K, m/s,
// kg/m² accumulated since the run's start, %, J/kg); NaN for a missing point.
using FieldValues = std::function<double(relay::AromeField field, int hour, double latitude, double longitude)>;

// One file of a run: for every hour of the group, every field of the package the pages read
// (accumulations and past-hour fields from hour 1 on), followed by one field they do not read,
// each with Météo-France's numbers, its reference time, template 4.0 or 4.8 with its time range.
// `otherFields` fields the pages do not read follow each hour's (the real packages carry some
// nine more in SP1 and twelve more in SP2).
std::string aromeFile(int64_t runTime, relay::AromePackage package, const relay::AromeHourGroup& group,
                      const FixtureGrid& grid, const FieldValues& values, Packing packing, int otherFields = 1);

// Plausible values that vary with place and hour: a mild day, rain from hour 20 to 30, a breeze.
double plausibleValue(relay::AromeField field, int hour, double latitude, double longitude);
// The same with small-scale noise, so that the packing compresses about as much as a model's field.
double noisyValue(relay::AromeField field, int hour, double latitude, double longitude);

} // namespace testsupport

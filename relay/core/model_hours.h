// A place's hourly forecast from the model's fields sampled at its point: accumulations turned into hourly amounts, units into the page's.
#pragma once

#include "relay/core/arome_run.h"
#include "relay/core/forecast_series.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace relay {

// The model's fields at one place for one step of a run, as the files give them (SI units).
// Accumulations run from the run's start; hour 0 carries none of them.
struct ModelStep {
    int64_t at = 0; // the step's instant, Unix seconds
    std::optional<double> temperature;   // K
    std::optional<double> windU;         // m/s
    std::optional<double> windV;         // m/s
    std::optional<double> precipitation; // kg/m² since the run's start
    std::optional<double> snow;          // kg/m² since the run's start
    std::optional<double> graupel;       // kg/m² since the run's start
    std::optional<double> cloudCover;    // %
    std::optional<double> cape;          // J/kg
};

// Puts a field's value at the place into the step's member for it.
void setModelField(ModelStep& step, AromeField field, std::optional<double> value);

// A field the place has no value for at a step where the run carries it (hour 0 carries no
// accumulation and no cloud cover), with that step's index; nullopt when every value is there.
// A place with a hole in its series is served by another source rather than shown with dashes.
struct MissingField {
    AromeField field;
    size_t step;
};
std::optional<MissingField> firstMissingField(const std::vector<ModelStep>& steps);

// Hourly amounts from values accumulated since the run's start, taken at consecutive hours
// 0, 1, 2...: the first hour has none (nothing was accumulated before it), each later one the
// difference with the hour before, a negative difference (the packing's rounding) clamped to 0,
// and missing where either end is missing. The value at hour 0 itself is not read: it is 0 by
// definition and absent from the files.
std::vector<std::optional<double>> hourlyAmounts(const std::vector<std::optional<double>>& accumulated);

// The page's hours from one run's consecutive steps (one an hour from the run's start, hour 0
// first): °C, km/h, the direction the wind blows from in degrees, the weather code of the past
// hour. The run's first hour has no weather code, since no amount fell before it.
std::vector<ForecastHour> hoursFromModel(const std::vector<ModelStep>& steps);

// One series from an earlier run's hours and a newer run's: the newer run's from its first hour
// on, the earlier run's before it, and the earlier run's weather code where the newer run has
// none (its first hour). Each run's amounts were taken from its own accumulations
// first, since two runs accumulate from different starts.
std::vector<ForecastHour> mergedHours(const std::vector<ForecastHour>& earlier, const std::vector<ForecastHour>& newer);

} // namespace relay

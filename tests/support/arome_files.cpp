// Writing AROME-like GRIB2 messages with ecCodes: the sample's regular grid reshaped, the product set to Météo-France's numbers.
#include "tests/support/arome_files.h"

#include <eccodes.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

using relay::AromeField;

struct HandleFree {
    void operator()(codes_handle* handle) const { codes_handle_delete(handle); }
};
using Handle = std::unique_ptr<codes_handle, HandleFree>;

void check(int code, const char* what)
{
    if (code != CODES_SUCCESS)
        throw std::runtime_error(std::string("ecCodes: cannot set ") + what + ": " + codes_get_error_message(code));
}

void setLong(codes_handle* h, const char* key, long value)
{
    check(codes_set_long(h, key, value), key);
}

void setDouble(codes_handle* h, const char* key, double value)
{
    check(codes_set_double(h, key, value), key);
}

// Fields of the package a page does not read, to be skipped: relative humidity at 2 m.
constexpr long kOtherCategory = 1;
constexpr long kOtherNumber = 1;

std::string message(int64_t runTime, int hour, const relay::AromeFieldSpec* spec, const FixtureGrid& grid,
                    const FieldValues& values, Packing packing, long otherNumber = kOtherNumber)
{
    Handle h(codes_grib_handle_new_from_samples(nullptr, "regular_ll_sfc_grib2"));
    if (!h)
        throw std::runtime_error("ecCodes: no regular_ll_sfc_grib2 sample");
    codes_handle* m = h.get();
    const time_t run = static_cast<time_t>(runTime);
    std::tm tm{};
    gmtime_r(&run, &tm);
    setLong(m, "centre", 85); // Météo-France (Toulouse)
    setLong(m, "dataDate", (tm.tm_year + 1900) * 10000L + (tm.tm_mon + 1) * 100L + tm.tm_mday);
    setLong(m, "dataTime", tm.tm_hour * 100L);
    setLong(m, "Ni", grid.ni);
    setLong(m, "Nj", grid.nj);
    setDouble(m, "latitudeOfFirstGridPointInDegrees", grid.north);
    setDouble(m, "longitudeOfFirstGridPointInDegrees", grid.west);
    setDouble(m, "latitudeOfLastGridPointInDegrees", grid.north - static_cast<double>(grid.nj - 1) * grid.step);
    setDouble(m, "longitudeOfLastGridPointInDegrees", grid.west + static_cast<double>(grid.ni - 1) * grid.step);
    setDouble(m, "iDirectionIncrementInDegrees", grid.step);
    setDouble(m, "jDirectionIncrementInDegrees", grid.step);

    const bool statistical = spec != nullptr && spec->statistics >= 0;
    setLong(m, "productDefinitionTemplateNumber", statistical ? 8 : 0);
    setLong(m, "discipline", spec ? spec->discipline : 0);
    setLong(m, "parameterCategory", spec ? spec->category : kOtherCategory);
    setLong(m, "parameterNumber", spec ? spec->number : otherNumber);
    const bool anySurface = spec != nullptr && spec->surfaceType == relay::kAnySurface;
    const long surface = spec == nullptr ? 103 : anySurface ? 1 : spec->surfaceType;
    setLong(m, "typeOfFirstFixedSurface", surface);
    setLong(m, "scaleFactorOfFirstFixedSurface", 0);
    setLong(m, "scaledValueOfFirstFixedSurface", spec == nullptr ? 2 : anySurface ? 0 : std::lround(spec->surfaceValue));
    setLong(m, "stepUnits", 1);
    if (statistical) {
        setLong(m, "typeOfStatisticalProcessing", spec->statistics);
        setLong(m, "indicatorOfUnitOfTimeRange", 1);
        setLong(m, "forecastTime", spec->fromRunStart ? 0 : hour - 1);
        setLong(m, "indicatorOfUnitForTimeRange", 1);
        setLong(m, "lengthOfTimeRange", spec->fromRunStart ? hour : 1);
    } else {
        setLong(m, "indicatorOfUnitOfTimeRange", 1);
        setLong(m, "forecastTime", hour);
    }

    std::vector<double> field(static_cast<size_t>(grid.ni * grid.nj));
    bool anyMissing = false;
    for (long j = 0; j < grid.nj; ++j)
        for (long i = 0; i < grid.ni; ++i) {
            const double latitude = grid.north - static_cast<double>(j) * grid.step;
            const double longitude = grid.west + static_cast<double>(i) * grid.step;
            double v = spec ? values(spec->field, hour, latitude, longitude)
                            : values(relay::AromeField::Temperature, hour, latitude, longitude) - 200;
            if (std::isnan(v)) {
                anyMissing = true;
                v = 9999;
            }
            field[static_cast<size_t>(j * grid.ni + i)] = v;
        }
    switch (packing) {
    case Packing::Simple: check(codes_set_string(m, "packingType", "grid_simple", nullptr), "packingType"); break;
    case Packing::Ccsds: check(codes_set_string(m, "packingType", "grid_ccsds", nullptr), "packingType"); break;
    case Packing::Jpeg2000: check(codes_set_string(m, "packingType", "grid_jpeg", nullptr), "packingType"); break;
    }
    setLong(m, "bitsPerValue", 16);
    if (anyMissing) {
        setLong(m, "bitmapPresent", 1);
        setDouble(m, "missingValue", 9999);
    }
    check(codes_set_double_array(m, "values", field.data(), field.size()), "values");
    const void* bytes = nullptr;
    size_t size = 0;
    check(codes_get_message(m, &bytes, &size), "message");
    return std::string(static_cast<const char*>(bytes), size);
}

} // namespace

FixtureGrid fullAromeGrid()
{
    return FixtureGrid{1121, 717, 55.4, -12.0, 0.025};
}

std::string aromeFile(int64_t runTime, relay::AromePackage package, const relay::AromeHourGroup& group,
                      const FixtureGrid& grid, const FieldValues& values, Packing packing, int otherFields)
{
    std::string file;
    for (int hour = group.first; hour <= group.last; ++hour) {
        for (const relay::AromeFieldSpec& spec : relay::aromeFieldSpecs())
            if (spec.package == package && (hour > 0 || spec.atHourZero))
                file += message(runTime, hour, &spec, grid, values, packing);
        for (int other = 0; other < otherFields; ++other)
            file += message(runTime, hour, nullptr, grid, values, packing, kOtherNumber + other);
    }
    return file;
}

double plausibleValue(AromeField field, int hour, double latitude, double longitude)
{
    const double rainHours = hour <= 20 ? 0 : std::min(hour, 30) - 20;
    switch (field) {
    case AromeField::Temperature: return 273.15 + 8 + 4 * std::sin(hour * 0.26) - (latitude - 45) * 0.5;
    case AromeField::WindU: return 3 + std::cos(hour * 0.1) + longitude * 0.01;
    case AromeField::WindV: return -2 + std::sin(hour * 0.1);
    case AromeField::Precipitation: return rainHours * 1.2;
    case AromeField::Snow: return 0;
    case AromeField::Graupel: return 0;
    case AromeField::CloudCover: return hour > 18 && hour < 32 ? 95 : (hour % 3) * 30;
    case AromeField::Cape: return 20;
    }
    return 0;
}

double noisyValue(AromeField field, int hour, double latitude, double longitude)
{
    // A hash of the point and hour, in [-1, 1].
    const auto cell = static_cast<uint64_t>(std::llround(latitude * 400) * 100003 + std::llround(longitude * 400) * 7 + hour);
    uint64_t h = cell * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    const double noise = static_cast<double>(h % 2001) / 1000.0 - 1.0;
    const double value = plausibleValue(field, hour, latitude, longitude);
    switch (field) {
    case AromeField::Temperature: return value + 0.6 * noise;
    case AromeField::WindU:
    case AromeField::WindV: return value + 1.5 * noise;
    case AromeField::CloudCover: return std::clamp(value + 20 * noise, 0.0, 100.0);
    case AromeField::Cape: return std::max(0.0, value + 30 * noise);
    default: return value; // accumulations stay monotonic
    }
}

} // namespace testsupport

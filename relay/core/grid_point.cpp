// The nearest point of a regular latitude/longitude grid to a place, in the order the message stores its values.
#include "relay/core/grid_point.h"

#include <algorithm>
#include <cmath>

namespace relay {

namespace {

constexpr uint8_t kWestward = 0x80;     // points along a row run east to west
constexpr uint8_t kNorthward = 0x40;    // rows run south to north
constexpr uint8_t kColumnsFirst = 0x20; // consecutive values go down a column
constexpr uint8_t kBoustrophedon = 0x10; // every other row runs the other way

double micro(double degrees)
{
    return degrees * 1e6;
}

bool readable(const Grib2Grid& grid)
{
    return (grid.scanningMode & (kColumnsFirst | kBoustrophedon)) == 0 && grid.ni > 0 && grid.nj > 0 &&
           grid.iIncrement > 0 && grid.jIncrement > 0;
}

} // namespace

bool insideGrid(const Grib2Grid& grid, double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return false;
    const double lat = micro(latitude), lon = micro(longitude);
    const auto [south, north] = std::minmax(grid.firstLatitude, grid.lastLatitude);
    const auto [west, east] = std::minmax(grid.firstLongitude, grid.lastLongitude);
    return lat >= static_cast<double>(south) && lat <= static_cast<double>(north) && lon >= static_cast<double>(west) &&
           lon <= static_cast<double>(east);
}

std::optional<size_t> nearestGridIndex(const Grib2Grid& grid, double latitude, double longitude)
{
    if (!readable(grid) || !insideGrid(grid, latitude, longitude))
        return std::nullopt;
    // Steps from the first point stored, in the direction the message walks.
    const double along = (grid.scanningMode & kWestward) ? static_cast<double>(grid.firstLongitude) - micro(longitude)
                                                         : micro(longitude) - static_cast<double>(grid.firstLongitude);
    const double down = (grid.scanningMode & kNorthward) ? micro(latitude) - static_cast<double>(grid.firstLatitude)
                                                         : static_cast<double>(grid.firstLatitude) - micro(latitude);
    const double column = std::round(along / static_cast<double>(grid.iIncrement));
    const double row = std::round(down / static_cast<double>(grid.jIncrement));
    // A first point on the wrong side for the scanning mode gives negative steps: not this grid.
    if (column < 0 || row < 0 || column >= grid.ni || row >= grid.nj)
        return std::nullopt;
    return static_cast<size_t>(row) * grid.ni + static_cast<size_t>(column);
}

std::optional<double> gridValue(const std::vector<double>& values, size_t index, double missingValue)
{
    if (index >= values.size())
        return std::nullopt;
    const double value = values[index];
    if (!std::isfinite(value) || value == missingValue)
        return std::nullopt;
    return value;
}

} // namespace relay

// Where a place falls on a regular latitude/longitude grid, and its value there.
#pragma once

#include "relay/core/grib2_message.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace relay {

// Whether (latitude, longitude) lies within the grid's outer points, edges included. A point
// outside is served by another source, not by the nearest edge point.
bool insideGrid(const Grib2Grid& grid, double latitude, double longitude);

// The index, in the order the message stores its values (its scanning mode), of the grid point
// nearest to (latitude, longitude); nullopt when the point is outside the grid or the scanning
// mode is not one this relay reads. The nearest point rather than an interpolation: at 0.025° the
// nearest point is at most 1.4 km from the town hall, its values are the model's own (an
// accumulation, a cloud cover, a code derived from them stay consistent together), and a coast or
// a valley is not blended with the sea or the summit beside it.
std::optional<size_t> nearestGridIndex(const Grib2Grid& grid, double latitude, double longitude);

// The value at index; nullopt when it is the decoder's missing value, not finite, or the index
// is beyond the values.
std::optional<double> gridValue(const std::vector<double>& values, size_t index, double missingValue);

} // namespace relay

// One checked GRIB2 message decoded by ecCodes from memory, read at chosen grid points only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

// The field's values at `indices` (in the order the message stores its points), nullopt where the
// field has no value (its bitmap or missing value says so, or the number is not finite). The
// message must be whole and already checked by readGrib2: ecCodes decodes whatever packing it
// declares (simple, JPEG 2000, CCSDS). nullopt and a one-line reason when ecCodes refuses it or
// an index lies beyond its points.
std::optional<std::vector<std::optional<double>>> decodeAt(std::string_view message, const std::vector<size_t>& indices,
                                                           std::string& why);

} // namespace relay

// The page's numbers: whole degrees and km/h, and the eight wind sectors.
#pragma once

#include <optional>
#include <string>

namespace relay {

// Half away from zero (2.5 gives "3", -2.5 gives "-3"), never "-0"; "--" for an absent value.
// Any double is safe, however large: the text then has all its digits.
std::string roundedText(std::optional<double> value);

// "N", "NE", "E", "SE", "S", "SO", "O" or "NO" for a direction in degrees (any value, turned into
// [0, 360)): the nearest 45° sector, a value halfway between two going clockwise. "--" when absent.
std::string windSectorText(std::optional<double> degrees);

} // namespace relay

// Rounding and wind sectors for the page's values.
#include "relay/core/page_numbers.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace relay {

std::string roundedText(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return "--";
    double whole = std::round(*value); // halves away from zero
    if (whole == 0)
        whole = 0; // -0.4 rounds to -0, which must read "0"
    // Formatting the double, not a cast integer: a hostile answer may hold 1e300, which no
    // integer type holds. "%.0f" has no decimal point, so the locale cannot change it.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", whole);
    return text;
}

std::string windSectorText(std::optional<double> degrees)
{
    static constexpr std::array<const char*, 8> kSectors = {"N", "NE", "E", "SE", "S", "SO", "O", "NO"};
    if (!degrees || !std::isfinite(*degrees))
        return "--";
    double turned = std::fmod(*degrees, 360.0);
    if (turned < 0)
        turned += 360.0;
    // Shifting by half a sector makes each sector start at a multiple of 45, and floor puts the
    // halfway value into the next sector clockwise (22.5 is NE).
    const double sector = std::floor((turned + 22.5) / 45.0);
    const auto index = static_cast<size_t>(sector) % kSectors.size();
    return kSectors[index];
}

} // namespace relay

// Which tz database zone each department's places live in.
#include "relay/core/place_zones.h"

#include <array>
#include <utility>

namespace relay {

std::string placeZone(std::string_view department)
{
    // Saint-Barthélemy and Saint-Martin keep their former Guadeloupe codes; the tz database gives
    // them zones of their own (today links to America/Puerto_Rico, the same clock as Guadeloupe).
    static constexpr std::array<std::pair<std::string_view, const char*>, 8> kOverseas = {{
        {"971", "America/Guadeloupe"},
        {"972", "America/Martinique"},
        {"973", "America/Cayenne"},
        {"974", "Indian/Reunion"},
        {"975", "America/Miquelon"},
        {"976", "Indian/Mayotte"},
        {"977", "America/St_Barthelemy"},
        {"978", "America/Marigot"},
    }};
    for (const auto& [code, zone] : kOverseas)
        if (department == code)
            return zone;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const bool mainland = department.size() == 2 && isDigit(department[0]) && isDigit(department[1]) &&
                          department != "00" && department < "96";
    if (mainland || department == "2A" || department == "2B")
        return "Europe/Paris";
    return {};
}

} // namespace relay

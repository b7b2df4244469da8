// The time zone of a place, named as the tz database names it, from its department.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// "Europe/Paris" for metropolitan France and Corsica ("01" to "95", "2A", "2B"); each overseas
// department "971" to "978" its own zone. Empty for any other text, so that no place is ever
// given Paris time by mistake.
std::string placeZone(std::string_view department);

} // namespace relay

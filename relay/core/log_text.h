// Making any text (an upstream's reason, a client error, a command-line argument) safe to put in a one-line log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace relay {

// Control bytes become "\xNN", so nothing can split or forge a log line; a text longer than
// `maxBytes` is cut on a UTF-8 boundary and ends with "...". maxBytes 0: no cut.
std::string logSafe(std::string_view text, std::size_t maxBytes = 200);

} // namespace relay

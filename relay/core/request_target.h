// The relay's routes: a request target as sent in, what it asks for out (a town's page, a picture, the figures, or nothing served).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace relay {

extern const char kMetricsPath[];

struct Route {
    enum class Kind { Page, Picture, Metrics, NotFound };
    Kind kind = Kind::NotFound;
    std::string value;  // a page's LIEUID or a picture's file name, decoded; for NotFound, why (one line)
};

// Percent-decoding, with '+' as a space in a query; nullopt for a broken escape or a decoded
// control byte (a NUL would cut a name short, a line end would forge log lines), which no name
// the relay serves holds.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace);

// The target as the client sent it, before any decoding by the HTTP library (which would cut it
// at a %00). A page needs exactly one LIEUID; a picture is one name right under the picture folder.
Route routeOf(std::string_view target);

} // namespace relay

// Reading the two upstream answers (commune centre, Météo-France forecast through Open-Meteo) and building their addresses.
#pragma once

#include "relay/core/forecast_series.h"
#include "relay/core/page_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

// Where a commune's forecast is taken: its town hall (the centre when the service gives no town
// hall), and the name the coordinates service gives it (UTF-8, for the log only: pages
// take names from the place table).
struct Centre {
    double latitude = 0;
    double longitude = 0;
    bool townHall = false; // the point is the town hall's
    std::string name;
};

// {geoBase}communes/{official}?fields=nom,centre,mairie ; geoBase ends with '/'.
std::string communeUrl(const std::string& geoBase, const std::string& official);
// {geoBase}communes?ancienCode={official}&fields=nom,centre,mairie: the commune a former one
// merged into.
std::string formerCommuneUrl(const std::string& geoBase, const std::string& official);
// {forecastBase}v1/meteofrance?latitude=..&longitude=..&hourly=..&daily=..&timezone=<zone>
// &timeformat=unixtime&forecast_days=3 (coordinates with four decimals and a decimal point, whatever
// the locale; zone percent-encoded). A key never goes in the address.
std::string forecastUrl(const std::string& forecastBase, double latitude, double longitude, const std::string& zone);

// The commune answer's town hall, else its centre; nullopt and a one-line reason when the answer
// has neither usable (absent, null, not a Point, coordinates out of range).
std::optional<Centre> parseCommuneAnswer(std::string_view json, std::string& why);
// The answer for a former commune: a list that must hold exactly one commune. `communes` says how
// many it held (-1 when the answer is not a list, 1000 for a thousand or more).
std::optional<Centre> parseFormerCommuneAnswer(std::string_view json, std::string& why, int& communes);

// The "reason" of an error answer ({"error": true, "reason": "..."}), or empty for any other
// answer. The reason is cut to its first line and 200 bytes (on a UTF-8 boundary), control bytes
// become spaces; an error answer without a usable reason still gives a non-empty text.
std::string upstreamErrorReason(std::string_view json);

// Turns a forecast answer, asked with timeformat=unixtime for the place's zone (a tz database name),
// into the page's values at `now` (seconds since the epoch: the relay's clock when it fetched the
// answer). Instants become wall times through the tz database, in that zone. nullopt and a
// one-line reason when the answer is unusable: not JSON, a required member missing or of the wrong
// type, units other than °C and km/h, the forecast day or a slot's hour absent from the series; or
// when the zone is unknown or now out of range. A null value inside a series is not unusable: it is
// written "--".
std::optional<PageValues> pageValuesFromAnswer(std::string_view json, const PlaceNames& place, const std::string& zone,
                                               int64_t now, std::string& why);

} // namespace relay

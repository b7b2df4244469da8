// Dates and times as the page writes them, in French.
#pragma once

#include <date/date.h>

#include <string>

namespace relay {

// "jeudi 17 décembre", "lundi 1er juin": lower case, Windows-1252.
std::string frenchDayText(const date::year_month_day& day);
// "17/12/2026 à 14h15" for a wall-clock time, seconds dropped; Windows-1252.
std::string frenchUpdateText(const date::local_seconds& time);
// "08h31", seconds dropped.
std::string clockText(const date::local_seconds& time);
std::string clockText(int hour, int minute);

} // namespace relay

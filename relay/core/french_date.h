// Local dates and times as the forecast answer writes them, and as the page writes them in French.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

// A day of the proleptic Gregorian calendar.
struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;
};

// A wall-clock time in the answer's time zone (no offset: the answer gives local times only).
struct LocalTime {
    CivilDate date;
    int hour = 0;
    int minute = 0;
};

bool operator==(const CivilDate& a, const CivilDate& b);
bool operator!=(const CivilDate& a, const CivilDate& b);

// Exactly "YYYY-MM-DD", a day that exists.
std::optional<CivilDate> parseIsoDate(std::string_view text);
// Exactly "YYYY-MM-DDTHH:MM", a day that exists, 00:00 to 23:59.
std::optional<LocalTime> parseIsoLocalTime(std::string_view text);

// Days from 1970-01-01 (negative before it).
int64_t daysFromCivil(const CivilDate& date);
// Minutes from 1970-01-01T00:00, to order local times of different days.
int64_t minutesFromEpoch(const LocalTime& time);
// 0 for Monday to 6 for Sunday.
int weekdayIndex(const CivilDate& date);
CivilDate nextDay(const CivilDate& date);

// "2026-12-17" and "2026-12-17T18:00", as the answer's series write them.
std::string isoDate(const CivilDate& date);
std::string isoLocalTime(const LocalTime& time);

// "jeudi 17 décembre", "lundi 1er juin": lower case, Windows-1252.
std::string frenchDayText(const CivilDate& date);
// "17/12/2026 à 14h15", Windows-1252.
std::string frenchUpdateText(const LocalTime& time);
// "08h31".
std::string clockText(int hour, int minute);

} // namespace relay

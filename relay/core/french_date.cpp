// Local dates and times of the forecast answer, and their French texts on the page.
#include "relay/core/french_date.h"

#include <array>
#include <cstdio>

namespace relay {

namespace {

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year))
        return 29;
    return kLengths[static_cast<size_t>(month - 1)];
}

// The decimal value of text[at, at + count) when all of it is ASCII digits, else -1; the locale
// cannot change it, unlike with the standard number readers.
int digitsAt(std::string_view text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<CivilDate> dateAtStart(std::string_view text)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const CivilDate date{digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2)};
    if (date.year < 0 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > daysInMonth(date.year, date.month))
        return std::nullopt;
    return date;
}

constexpr int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Days from an arbitrary origin. Years are counted from 1 March, so that the leap day closes its
// year and the months before it have fixed lengths: month m (March = 0) starts on day
// (153 m + 2) / 5 of that year, which reproduces the 31-30-31-30-31 pattern.
constexpr int64_t dayNumber(int year, int month, int day)
{
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t m = (month + 9) % 12;
    const int64_t yearStart = 365 * y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400);
    return yearStart + (153 * m + 2) / 5 + day - 1;
}

constexpr int64_t kEpochDayNumber = dayNumber(1970, 1, 1);

constexpr std::array<const char*, 7> kWeekdays = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi",
                                                  "dimanche"};
constexpr std::array<const char*, 12> kMonths = {
    "janvier", "f\xE9vrier", "mars",      "avril",   "mai",      "juin",
    "juillet", "ao\xFBt",    "septembre", "octobre", "novembre", "d\xE9" "cembre"};

} // namespace

bool operator==(const CivilDate& a, const CivilDate& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool operator!=(const CivilDate& a, const CivilDate& b)
{
    return !(a == b);
}

std::optional<CivilDate> parseIsoDate(std::string_view text)
{
    if (text.size() != 10)
        return std::nullopt;
    return dateAtStart(text);
}

std::optional<LocalTime> parseIsoLocalTime(std::string_view text)
{
    if (text.size() != 16 || text[10] != 'T' || text[13] != ':')
        return std::nullopt;
    const std::optional<CivilDate> date = dateAtStart(text);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return LocalTime{*date, hour, minute};
}

int64_t daysFromCivil(const CivilDate& date)
{
    return dayNumber(date.year, date.month, date.day) - kEpochDayNumber;
}

int64_t minutesFromEpoch(const LocalTime& time)
{
    return daysFromCivil(time.date) * 1440 + time.hour * 60 + time.minute;
}

int weekdayIndex(const CivilDate& date)
{
    // 1970-01-01 was a Thursday, index 3.
    const int64_t index = (daysFromCivil(date) % 7 + 7 + 3) % 7;
    return static_cast<int>(index);
}

CivilDate nextDay(const CivilDate& date)
{
    CivilDate next = date;
    if (++next.day > daysInMonth(next.year, next.month)) {
        next.day = 1;
        if (++next.month > 12) {
            next.month = 1;
            ++next.year;
        }
    }
    return next;
}

std::string isoDate(const CivilDate& date)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::string isoLocalTime(const LocalTime& time)
{
    char text[96];
    std::snprintf(text, sizeof text, "%sT%02d:%02d", isoDate(time.date).c_str(), time.hour, time.minute);
    return text;
}

std::string frenchDayText(const CivilDate& date)
{
    std::string text = kWeekdays[static_cast<size_t>(weekdayIndex(date))];
    text += ' ';
    // French writes the first of a month as an ordinal.
    text += date.day == 1 ? std::string("1er") : std::to_string(date.day);
    text += ' ';
    text += kMonths[static_cast<size_t>(date.month - 1)];
    return text;
}

std::string frenchUpdateText(const LocalTime& time)
{
    char text[96];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d \xE0 ", time.date.day, time.date.month, time.date.year);
    return text + clockText(time.hour, time.minute);
}

std::string clockText(int hour, int minute)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02dh%02d", hour, minute);
    return text;
}

} // namespace relay

// The French texts of the page's day, update time and clock times; the calendar is the date library's.
#include "relay/core/french_date.h"

#include <array>
#include <cstdio>

namespace relay {

namespace {

constexpr std::array<const char*, 7> kWeekdays = {"dimanche", "lundi",    "mardi", "mercredi",
                                                  "jeudi",    "vendredi", "samedi"};
constexpr std::array<const char*, 12> kMonths = {
    "janvier", "f\xE9vrier", "mars",      "avril",   "mai",      "juin",
    "juillet", "ao\xFBt",    "septembre", "octobre", "novembre", "d\xE9" "cembre"};

} // namespace

std::string frenchDayText(const date::year_month_day& day)
{
    if (!day.ok())
        return "--";
    std::string text = kWeekdays[date::weekday(date::sys_days(day)).c_encoding()];
    text += ' ';
    // French writes the first of a month as an ordinal.
    const unsigned dayOfMonth = static_cast<unsigned>(day.day());
    text += dayOfMonth == 1 ? std::string("1er") : std::to_string(dayOfMonth);
    text += ' ';
    text += kMonths[static_cast<unsigned>(day.month()) - 1];
    return text;
}

std::string frenchUpdateText(const date::local_seconds& time)
{
    const date::local_days day = date::floor<date::days>(time);
    const date::year_month_day ymd(day);
    char text[96];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d \xE0 ", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return text + clockText(time);
}

std::string clockText(const date::local_seconds& time)
{
    const auto sinceMidnight = time - date::floor<date::days>(time);
    const date::hh_mm_ss<std::chrono::seconds> clock(sinceMidnight);
    return clockText(static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()));
}

std::string clockText(int hour, int minute)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02dh%02d", hour, minute);
    return text;
}

} // namespace relay

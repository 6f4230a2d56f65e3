#pragma once
// Month arithmetic of the calendar's grid: weeks start on Monday, months
// are counted with floor division so that stepping back from January
// lands in December of the year before.

#include <array>
#include <string>
#include <string_view>

namespace kestrova::organizer {

struct YearMonth {
    int year = 1970;
    int month = 1;  // 1 to 12
    bool operator==(const YearMonth&) const = default;
};

inline constexpr std::array<std::string_view, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
inline constexpr std::array<std::string_view, 7> WEEKDAY_HEADER = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The month `delta` months after `from` (before it for a negative delta).
YearMonth shift_month(YearMonth from, int delta);

bool is_leap_year(int year);
int days_in_month(YearMonth month);
// Days of the week before the 1st in a Monday-first week: 0 for a Monday, 6 for a Sunday.
int leading_blanks(YearMonth month);
// Calendar weeks, Monday to Sunday, that the month touches: four to six.
int week_rows(YearMonth month);

// "March 2026".
std::string month_title(YearMonth month);
// "2026-03-06".
std::string iso_date(int year, int month, int day);

}  // namespace kestrova::organizer

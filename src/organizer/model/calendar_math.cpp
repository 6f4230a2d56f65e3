/*
 * Works out the calendar grid's geometry and labels: month stepping, leap years, month lengths,
 * the weekday of each month's 1st, and the number of week rows. week_rows builds on leading_blanks
 * and days_in_month, and leading_blanks builds on the private weekday routine.
 */
#include "organizer/model/calendar_math.h"

#include <fmt/format.h>

namespace kestrova::organizer {

namespace {

// Division rounding toward minus infinity (C++'s / and % truncate toward zero).
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Day of the week of a proleptic Gregorian date, 0 = Monday (Sakamoto's method).
int weekday_monday0(int year, int month, int day) {
    static constexpr int OFFSETS[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so a leap day falls at the end of
    // the counted year.
    if (month < 3) year -= 1;
    const int sunday0 = (year + floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400) +
                         OFFSETS[month - 1] + day) % 7;
    // Turns a Sunday-first day into a Monday-first one: Sunday 0 becomes 6 and Monday 1 becomes 0.
    // The added 7 keeps a negative remainder in range.
    return ((sunday0 % 7) + 7 + 6) % 7;
}

}  // namespace

YearMonth shift_month(YearMonth from, int delta) {
    // January 2026 stepped by -1 gives count -1 and years -1, so the month is -1 + 12 + 1 = 12,
    // which is December 2025.
    const int count = from.month - 1 + delta;
    const int years = floor_div(count, 12);
    return YearMonth{from.year + years, count - years * 12 + 1};
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(YearMonth month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month.month == 2 && is_leap_year(month.year) ? 29 : DAYS[month.month - 1];
}

int leading_blanks(YearMonth month) { return weekday_monday0(month.year, month.month, 1); }

// A 31-day month with 2 blanks needs (2 + 31 + 6) / 7 = 5 rows. A 28-day month that starts on a
// Monday needs 34 / 7 = 4.
int week_rows(YearMonth month) { return (leading_blanks(month) + days_in_month(month) + 6) / 7; }

std::string month_title(YearMonth month) {
    // The month must be 1 to 12, because it indexes MONTH_NAMES.
    return fmt::format("{} {}", MONTH_NAMES[static_cast<std::size_t>(month.month - 1)], month.year);
}

std::string iso_date(int year, int month, int day) { return fmt::format("{:04}-{:02}-{:02}", year, month, day); }

}  // namespace kestrova::organizer

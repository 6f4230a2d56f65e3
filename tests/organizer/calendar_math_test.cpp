// Month arithmetic of the calendar grid.

#include "organizer/model/calendar_math.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrova::organizer;

// Each case shifts a year-month by delta months, and every wrap expects floor division. Negative
// deltas borrow whole years: 2026-01 minus 13 is 2024-12, not 2025-12, and 2026-03 minus 15 is
// 2024-12. Positive ones carry: 2026-11 plus 26 months is 2029-01.
TEST(CalendarMath, ShiftsAcrossYearsWithFloorDivision) {
    struct Case {
        YearMonth from;
        int delta;
        YearMonth expected;
    };
    const Case cases[] = {
        {{2026, 1}, -1, {2025, 12}}, {{2026, 12}, 1, {2027, 1}}, {{2026, 3}, -15, {2024, 12}},
        {{2026, 3}, 0, {2026, 3}},   {{2026, 1}, -12, {2025, 1}}, {{2026, 1}, -13, {2024, 12}},
        {{2026, 11}, 26, {2029, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift_month(c.from, c.delta), c.expected) << c.from.year << "-" << c.from.month << " " << c.delta;
    }
}

// Blanks are the empty cells before day 1 in a Monday-first week, so a Sunday start gives 6. The
// expected rows equal blanks plus days rounded up to whole weeks: 6 + 31 = 37 cells need 6 rows,
// and 0 + 28 fill exactly 4.
TEST(CalendarMath, WeeksStartOnMonday) {
    struct Case {
        YearMonth month;
        int blanks;
        int days;
        int rows;
    };
    const Case cases[] = {
        {{2026, 3}, 6, 31, 6},   // starts on a Sunday
        {{2027, 2}, 0, 28, 4},   // starts on a Monday, 28 days
        {{2024, 2}, 3, 29, 5},   // leap year
        {{2000, 2}, 1, 29, 5},   // divisible by 400
        {{1900, 2}, 3, 28, 5},   // divisible by 100 only
        {{2025, 12}, 0, 31, 5},
        {{2026, 1}, 3, 31, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(month_title(c.month));
        EXPECT_EQ(leading_blanks(c.month), c.blanks);
        EXPECT_EQ(days_in_month(c.month), c.days);
        EXPECT_EQ(week_rows(c.month), c.rows);
    }
    EXPECT_EQ(month_title({2026, 3}), "March 2026");
    EXPECT_EQ(iso_date(2026, 3, 6), "2026-03-06");
}

}  // namespace

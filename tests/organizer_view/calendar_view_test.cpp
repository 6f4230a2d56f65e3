// The Calendar view offscreen: the month grid, navigation, the status date,
// the day's event list and the event commands.

#include "organizer/view/calendar_frame.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "core/uuid.h"
#include "ui/widgets.h"
#include "view_fixture.h"

namespace organizer_test {
namespace {

using kestrova::organizer::CalendarFrame;
using kestrova::organizer::YearMonth;

// Both rows in the Delete Event test are given this one identifier, so that test can tell whether
// deletion goes by identifier or by the chosen row.
constexpr const char* SHARED_ID = "3f2b8c1e-4d5a-4b6c-8e7f-0a1b2c3d4e5f";

// The default id is a fresh call to new_uuid each time, so every event gets its own identifier
// unless a caller passes one. Blank time and notes are stored as empty strings.
json::Object event(const std::string& date, const std::string& title, const std::string& time = "",
                   const std::string& notes = "", const std::string& id = kestrova::new_uuid()) {
    return json::Object{{"event_id", id}, {"date", date}, {"title", title}, {"time", time}, {"notes", notes}};
}

class CalendarViewTest : public ViewTest {
protected:
    // Built with the fixture's fixed clock, so "today" is one day in every test. The frame is
    // shown before it is returned, so widget geometry such as cell positions is laid out.
    std::unique_ptr<CalendarFrame> make() {
        auto frame = std::make_unique<CalendarFrame>(inputs(), nullptr, fixed_clock());
        show(*frame);
        return frame;
    }
    // ASSERT_NE in a void helper only leaves this helper, so a missing button fails the test
    // without clicking anything.
    static void click(CalendarFrame& frame, const char* button, int times = 1) {
        QPushButton* control = frame.button(QString::fromUtf8(button));
        ASSERT_NE(control, nullptr) << button;
        for (int i = 0; i < times; ++i) QTest::mouseClick(control, Qt::LeftButton);
    }
    // Item texts come back in display order, so tests compare the list's sort and its line format
    // at once.
    static QStringList listed(CalendarFrame& frame) {
        QStringList texts;
        for (int i = 0; i < frame.event_list()->count(); ++i) texts << frame.event_list()->item(i)->text();
        return texts;
    }
    json::Array stored() { return stored_rows("calendar.json", "events"); }
};

TEST_F(CalendarViewTest, DrawsMondayFirstMonthsOfFourToSixWeeks) {
    auto frame = make();
    // Each case takes its step on top of the month the previous case left, so the cases run in
    // order.
    struct Case {
        const char* step;  // button clicked before the check, "" for none
        int times;
        YearMonth month;
        int rows;
        int blanks;
        int selected_day;
    };
    const Case cases[] = {
        {"", 0, {2026, 3}, 6, 6, 6},          // starts on a Sunday
        {"Next", 11, {2027, 2}, 4, 0, 1},     // starts on a Monday, 28 days
        {"Today", 1, {2026, 3}, 6, 6, 6},
        {"Previous", 2, {2026, 1}, 5, 3, 1},
        {"Previous", 1, {2025, 12}, 5, 0, 1},  // back across the year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.month.year) + "-" + std::to_string(c.month.month));
        if (*c.step) click(*frame, c.step, c.times);
        // Pending layout and title updates are flushed before the grid and the window title are
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->shown_month(), c.month);
        EXPECT_EQ(frame->week_row_count(), c.rows);
        EXPECT_EQ(frame->blanks_before_first(), c.blanks);
        EXPECT_EQ(frame->selected_date(), QDate(c.month.year, c.month.month, c.selected_day));
        ASSERT_NE(frame->day_cell(c.selected_day), nullptr);
        EXPECT_TRUE(frame->day_cell(c.selected_day)->is_selected());
        EXPECT_EQ(frame->ribbon()->label()->text(), frame->month_title());
        // The last title the view reported names the month and is never marked dirty.
        EXPECT_EQ(titles_.back().text, QStringLiteral("Calendar \u2014 ") + frame->month_title());
        EXPECT_FALSE(titles_.back().dirty);
        // The grid as laid out: the 1st sits below Monday's column shifted by the blanks.
        QWidget* first = frame->day_cell(1);
        QWidget* second = frame->day_cell(2);
        // With 6 blanks the 1st sits in the last, Sunday column, so the 2nd wraps to the next row.
        // With 0 to 5 blanks both days share a row.
        if (c.blanks == 6) {
            EXPECT_LT(first->y(), second->y());
        } else {
            EXPECT_EQ(first->y(), second->y());
        }
    }
    // The last case leaves the grid on the previous December, so the title shows the year rolled
    // back.
    EXPECT_EQ(frame->month_title(), "December 2025");
    EXPECT_EQ(frame->ribbon()->height(), 72);
}

TEST_F(CalendarViewTest, ClickingADayShowsItsDateInEnglishWhateverTheLocale) {
    // The default locale is saved and restored at the end, so the German default does not leak
    // into later tests. All checks here are EXPECTs, which never leave early.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto frame = make();
    EXPECT_EQ(frame->status_text(), "Ready");
    // The status text starts as "Ready" and becomes the clicked day's English long date. The day
    // keeps its leading zero.
    QTest::mouseClick(frame->day_cell(6), Qt::LeftButton);
    EXPECT_EQ(frame->status_text(), "Friday, March 06, 2026");
    // Clicking another day moves the selection, so only one cell is selected at a time.
    QTest::mouseClick(frame->day_cell(17), Qt::LeftButton);
    EXPECT_EQ(frame->status_text(), "Tuesday, March 17, 2026");
    EXPECT_TRUE(frame->day_cell(17)->is_selected());
    EXPECT_FALSE(frame->day_cell(6)->is_selected());
    QLocale::setDefault(previous);
}

TEST_F(CalendarViewTest, DaysCountTheirEventsAndTheListSortsThemAsText) {
    // Only dates in the zero-padded form land on the grid. The "2026-3-7" row counts for no day,
    // and the April row does not count on March 6.
    store("calendar.json", "events",
          json::Array{event("2026-03-06", "Standup", "9:00", "room 2"), event("2026-03-05", "Dentist", "2:30 PM"),
                      event("2026-03-06", "Review", "10:00"), event("2026-03-06", "Holiday"),
                      event("2026-04-06", "Next month"), event("2026-3-7", "Not a date of the grid")});
    auto frame = make();
    // A cell shows its day number, then "1 event" or "N events". A day without events shows the
    // number alone.
    EXPECT_EQ(frame->day_cell(5)->text(), "5\n1 event");
    EXPECT_EQ(frame->day_cell(6)->text(), "6\n3 events");
    EXPECT_EQ(frame->day_cell(7)->text(), "7");
    // The list holds only the selected day's events, ordered by their time text: the empty time
    // first, then "10:00" before "9:00" because the text compares '1' before '9'. Each line is the
    // time or "All day", two spaces, the title, a newline, two spaces, then the notes.
    EXPECT_EQ(listed(*frame),
              (QStringList{"All day  Holiday\n  ", "10:00  Review\n  ", "9:00  Standup\n  room 2"}));
}

TEST_F(CalendarViewTest, AddEventAsksThreeTimesAndCancellingTheTitleAddsNothing) {
    auto frame = make();
    // A nullopt answer cancels a prompt. Cancelling the title ends the command before the other
    // prompts, and no calendar file is written.
    answers_ = {std::nullopt};
    click(*frame, "Add Event");
    EXPECT_EQ(prompts_, std::vector<QString>{"Add event: Event for 2026-03-06:"});
    EXPECT_FALSE(fs::exists(dir_ / "calendar.json"));

    prompts_.clear();
    // The title and notes are trimmed. The cancelled time prompt still lets the event be saved,
    // with an empty time, which the list shows as "All day".
    answers_ = {QStringLiteral("  Lunch "), std::nullopt, QStringLiteral(" with Ann ")};
    click(*frame, "Add Event");
    EXPECT_EQ(prompts_, (std::vector<QString>{"Add event: Event for 2026-03-06:",
                                              "Event time: Time (optional, e.g. 2:30 PM):",
                                              "Event notes: Notes (optional):"}));
    const json::Array rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].as_object().find("title")->as_string(), "Lunch");
    EXPECT_EQ(rows[0].as_object().find("time")->as_string(), "");
    // New events go on the selected day, which is the clock's day when the view opens.
    EXPECT_EQ(rows[0].as_object().find("date")->as_string(), "2026-03-06");
    EXPECT_EQ(rows[0].as_object().find("notes")->as_string(), "with Ann");
    EXPECT_EQ(listed(*frame), QStringList{"All day  Lunch\n  with Ann"});
    EXPECT_EQ(frame->day_cell(6)->text(), "6\n1 event");
}

// Two events share an identifier: Delete Event removes the selected one only.
TEST_F(CalendarViewTest, DeleteEventRemovesTheSelectedEventOnly) {
    store("calendar.json", "events",
          json::Array{event("2026-03-06", "Early", "08:00", "", SHARED_ID),
                      event("2026-03-06", "Late", "18:00", "", SHARED_ID)});
    auto frame = make();
    // With no row chosen, Delete Event asks nothing and changes nothing.
    click(*frame, "Delete Event");  // nothing selected
    EXPECT_TRUE(questions_.empty());
    // "Late" is row 1 because "08:00" sorts before "18:00". Both rows share SHARED_ID, so the
    // single stored survivor shows that removal goes by the chosen row, not by identifier.
    frame->event_list()->setCurrentRow(1);
    click(*frame, "Delete Event");
    EXPECT_EQ(questions_, std::vector<QString>{"Kestrova Calendar: Delete \"Late\"?"});
    const json::Array rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].as_object().find("title")->as_string(), "Early");
    EXPECT_EQ(listed(*frame), QStringList{"08:00  Early\n  "});
}

TEST_F(CalendarViewTest, ALongEventIsCutToOneHundredCharacters) {
    // A 120-character title with no time and no notes.
    store("calendar.json", "events", json::Array{event("2026-03-06", std::string(120, 'x'))});
    auto frame = make();
    ASSERT_EQ(frame->event_list()->count(), 1);
    // "All day  " is 9 characters, and 9 + 91 = 100. The cut also drops the newline and notes part
    // the line would otherwise carry.
    EXPECT_EQ(frame->event_list()->item(0)->text(), "All day  " + QString(91, QLatin1Char('x')));
}

}  // namespace
}  // namespace organizer_test

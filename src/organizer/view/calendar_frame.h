#pragma once
// CalendarFrame: the Calendar view, a Monday-first month grid whose days
// show their event counts, beside the events of the selected day.

#include <QAbstractButton>
#include <QDate>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

#include "organizer/model/calendar_math.h"
#include "organizer/model/collection.h"
#include "organizer/view/view_parts.h"
#include "ui/module_view.h"

class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace kestrova {
class RibbonStrip;
}

namespace kestrova::organizer {

// One day of the month grid: its number and, when events fall on it, their
// count; painted flat with the selected, pressed and hover colours.
class DayCell : public QAbstractButton {
public:
    DayCell(QWidget* parent, int day, const QString& text, bool selected);
    int day() const { return day_; }
    bool is_selected() const { return selected_; }
    // The colour the cell is painted in now.
    QColor background() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int day_;
    bool selected_;
};

class CalendarFrame : public ModuleView {
public:
    // `file` is the profile's calendar file unless given.
    CalendarFrame(ModuleViewInputs inputs, QWidget* parent, Clock today = system_clock(),
                  std::optional<std::filesystem::path> file = std::nullopt);

    void load();
    bool save();
    void render_month();
    void select_date(const QDate& date);
    void refresh_events();
    void shift_month(int delta);
    void go_today();
    void add_event();
    void delete_event();
    void recover_record(const RecoveryRecord& record) override;

    EventCollection& collection() { return collection_; }
    YearMonth shown_month() const { return shown_; }
    QDate selected_date() const { return selected_; }
    QString month_title() const;
    QString status_text() const;
    RibbonStrip* ribbon() const { return ribbon_; }
    QPushButton* button(const QString& text) const;
    QListWidget* event_list() const { return events_; }
    // Collection positions of the listed events, in list order.
    const std::vector<std::size_t>& listed_events() const { return listed_events_; }
    // The grid as drawn: its week rows, the empty cells before the 1st, and
    // the cell of a day of the shown month.
    int week_row_count() const { return week_rows_; }
    int blanks_before_first() const { return blanks_; }
    DayCell* day_cell(int day) const;

    // No timers: every action writes the collection at once.
    void flush_pending() override {}
    void suspend_timers() override {}
    void resume_timers() override {}
    void stop_timers() override {}

protected:
    unsigned operations() const override;

private:
    void run(const std::function<void()>& action);
    void add_ribbon_button(const QString& text, std::function<void()> command, int extra_margin = 0);

    Clock today_;
    EventCollection collection_;
    YearMonth shown_;
    QDate selected_;
    RibbonStrip* ribbon_;
    QVBoxLayout* grid_holder_;
    QWidget* grid_ = nullptr;
    std::vector<DayCell*> days_;
    int week_rows_ = 0;
    int blanks_ = 0;
    QListWidget* events_;
    std::vector<std::size_t> listed_events_;
    QLabel* status_;
};

}  // namespace kestrova::organizer

/*
 * Shows the calendar view. A month grid of clickable day cells shows each day's event count, a
 * list shows the selected day's events, and ribbon buttons step months and add or delete events.
 * The view's state is the shown month, the selected date and the collection's items. Every change
 * calls render_month, which rebuilds the grid and, through refresh_events, the list.
 * listed_events_ maps each list row to an item's position. An add or delete saves at once, then
 * redraws.
 */
#include "organizer/view/calendar_frame.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <tuple>

#include "core/recovery_store.h"
#include "core/uuid.h"
#include "organizer/model/messages.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"

namespace kestrova::organizer {

namespace {

// These fills belong to the calendar alone; the other colours come from the suite's COLORS.
constexpr const char* OUTSIDE_MONTH = "#121a29";
constexpr const char* SELECTED_DAY = "#314a73";
constexpr const char* ACTIVE_DAY = "#3c5476";
constexpr const char* EVENT_SELECTION = "#75492d";

// Used for ASCII constants such as colour names and fixed texts.
QString hex(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QString iso(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// A painted cell of the grid that is no button: a week-day heading or a day
// outside the month. Painting it directly keeps a redraw of the month cheap.
class FilledCell : public QWidget {
public:
    FilledCell(QWidget* parent, const QColor& fill, const QString& text = {}, const QColor& color = {})
        : QWidget(parent), fill_(fill), text_(text), color_(color) {
        // A blank cell ignores size in both directions so the grid can shrink it freely, while a
        // heading keeps a fixed height.
        setSizePolicy(QSizePolicy::Ignored, text.isEmpty() ? QSizePolicy::Ignored : QSizePolicy::Fixed);
    }
    // The height follows the font, plus 8 pixels of padding.
    QSize sizeHint() const override { return QSize(40, fontMetrics().height() + 8); }
    // A blank cell may shrink to nothing, but a heading never shrinks below its text.
    QSize minimumSizeHint() const override { return text_.isEmpty() ? QSize(0, 0) : sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
        if (text_.isEmpty()) return;
        painter.setPen(color_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QColor fill_;
    QString text_;
    QColor color_;
};

}  // namespace

DayCell::DayCell(QWidget* parent, int day, const QString& text, bool selected)
    : QAbstractButton(parent), day_(day), selected_(selected) {
    setText(text);
    setFont(suite_font(10));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);  // repaint when the pointer enters and leaves
    // An ignored size policy lets the grid share space equally whatever the cell's text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

QColor DayCell::background() const {
    // A pressed or hovered look takes precedence over the selected one.
    if (isDown() || underMouse()) return QColor(ACTIVE_DAY);
    return selected_ ? QColor(SELECTED_DAY) : COLORS.color("panel2");
}

QSize DayCell::sizeHint() const { return QSize(90, 60); }
// The grid may squeeze a day cell down to 40 by 36 pixels.
QSize DayCell::minimumSizeHint() const { return QSize(40, 36); }

void DayCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background());
    const bool active = isDown() || underMouse();
    painter.setPen(active ? QColor(hex(WHITE)) : COLORS.color("text"));
    painter.setFont(font());
    // The text is inset 8 pixels at the sides and 7 at the top and bottom. TextDontClip lets the
    // two-line text run past the inset instead of being cut.
    painter.drawText(rect().adjusted(8, 7, -8, -7), Qt::AlignTop | Qt::AlignLeft | Qt::TextDontClip, text());
}

CalendarFrame::CalendarFrame(ModuleViewInputs inputs, QWidget* parent, Clock today,
                             std::optional<std::filesystem::path> file)
    : ModuleView("Calendar", std::move(inputs), parent),
      today_(today ? std::move(today) : system_clock()),
      collection_(file ? *file : default_file<CalendarEvent>()) {
    // The view opens on the clock's current month with today's date selected.
    const QDate now = today_();
    shown_ = YearMonth{now.year(), now.month()};
    selected_ = now;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The ribbon's label starts as the month title; render_month resets it on every redraw.
    ribbon_ = organizer_ribbon(this, month_title(), "copper", 16);
    root->addWidget(ribbon_);
    add_ribbon_button(QStringLiteral("Previous"), [this] { shift_month(-1); });
    add_ribbon_button(QStringLiteral("Today"), [this] { go_today(); });
    add_ribbon_button(QStringLiteral("Next"), [this] { shift_month(1); });
    // The 8-pixel margin sets the event buttons apart from the navigation buttons.
    add_ribbon_button(QStringLiteral("Add Event"), [this] { add_event(); }, 8);
    add_ribbon_button(QStringLiteral("Delete Event"), [this] { delete_event(); });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* month_side = new QFrame(split);
    set_role(month_side, "panel");
    grid_holder_ = new QVBoxLayout(month_side);
    grid_holder_->setContentsMargins(12, 12, 12, 12);

    auto* events_side = new QFrame(split);
    set_role(events_side, "panel");
    auto* events_layout = new QVBoxLayout(events_side);
    events_layout->setContentsMargins(10, 10, 10, 10);
    events_layout->setSpacing(10);
    QLabel* heading = plain_label(events_side, QStringLiteral("EVENTS"));
    heading->setFont(suite_font(10, FontFace::Semibold));
    set_text_color(heading, "copper");
    events_layout->addWidget(heading);
    events_ = new QListWidget(events_side);
    events_->setAccessibleName(QStringLiteral("Events of the selected day"));
    events_->setSelectionMode(QAbstractItemView::SingleSelection);
    events_->setFrameShape(QFrame::NoFrame);
    events_->setWordWrap(false);
    events_->setStyleSheet(QStringLiteral("QListWidget { background-color: %1; color: %2; border: none; outline: 0; }"
                                          "QListWidget::item:selected { background-color: %3; color: %2; }")
                               .arg(hex(FIELD_BACKGROUND), COLORS.color("text").name(), QString(EVENT_SELECTION)));
    events_layout->addWidget(events_, 1);

    split->addWidget(month_side);
    split->addWidget(events_side);
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 2);
    split->setSizes({1000, 330});
    root->addWidget(split, 1);

    auto* bar = new StatusBar(this);
    status_ = bar->add_left(hex(messages::READY));
    status_->setAccessibleName(QStringLiteral("Status"));
    root->addWidget(bar);

    StandardCommands commands;
    // The calendar's new item is an event.
    commands.new_document = [this] { run([this] { add_event(); }); };
    bind_standard_shortcuts(std::move(commands));

    // Loading comes before the first render so the grid counts the loaded events. A failed load
    // leaves its message in the status bar.
    load();
    render_month();
}

// Recovery is the only extra operation this view offers.
unsigned CalendarFrame::operations() const { return static_cast<unsigned>(ViewOperation::RecoverRecord); }

// Clicks on day cells and the new-document shortcut both go through here with the view's message
// title.
void CalendarFrame::run(const std::function<void()>& action) { guarded(this, message_title(), action); }

void CalendarFrame::add_ribbon_button(const QString& text, std::function<void()> command, int extra_margin) {
    QPushButton* control =
        ribbon_button(ribbon_, text, std::move(command), std::nullopt, false, std::nullopt, message_title());
    control->setAccessibleName(text);
    // Without a margin the button goes straight onto the ribbon; with one it is wrapped in a box
    // padded on both sides.
    if (extra_margin == 0) {
        ribbon_->add(control);
        return;
    }
    auto* box = new QWidget(ribbon_);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(extra_margin, 0, extra_margin, 0);
    layout->addWidget(control);
    ribbon_->add(box);
}

// Returns the first ribbon button whose text matches exactly, or null when none does.
QPushButton* CalendarFrame::button(const QString& text) const {
    for (QPushButton* control : ribbon_->findChildren<QPushButton*>()) {
        if (control->text() == text) return control;
    }
    return nullptr;
}

QString CalendarFrame::month_title() const { return qtext(organizer::month_title(shown_)); }
QString CalendarFrame::status_text() const { return status_->text(); }

// Null for a day that is not in the shown month.
DayCell* CalendarFrame::day_cell(int day) const {
    for (DayCell* cell : days_) {
        if (cell->day() == day) return cell;
    }
    return nullptr;
}

void CalendarFrame::load() {
    collection_.load();
    // A clean load leaves the status text as it was.
    if (collection_.error()) status_->setText(module_message(messages::NOT_LOADED, module_name()));
}

bool CalendarFrame::save() {
    const bool saved = collection_.save();
    // On failure the store's status text replaces the status; a successful save leaves it alone.
    if (!saved) status_->setText(qtext(collection_.save_status()));
    return saved;
}

void CalendarFrame::render_month() {
    // A new grid replaces the old one, which goes once control is back in
    // the event loop: the cell being clicked may be the one that redraws.
    if (grid_) {
        grid_->hide();
        grid_->deleteLater();
    }
    // The old cells are about to be deleted, so pointers to them must not outlive this call.
    days_.clear();
    // The grid is parented to the month panel that holds the layout.
    grid_ = new QWidget(grid_holder_->parentWidget());
    grid_->setAccessibleName(QStringLiteral("Month grid"));
    auto* layout = new QGridLayout(grid_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    ribbon_->label()->setText(month_title());

    for (int column = 0; column < 7; ++column) {
        auto* name = new FilledCell(grid_, COLORS.color("panel2"), hex(WEEKDAY_HEADER[static_cast<std::size_t>(column)]),
                                    COLORS.color("muted"));
        name->setFont(suite_font(9, FontFace::Semibold));
        layout->addWidget(name, 0, column);
        layout->setColumnStretch(column, 1);
    }

    // Events per day of this month: a date counts for the day whose
    // YYYY-MM-DD text it equals.
    const std::string prefix = iso_date(shown_.year, shown_.month, 1).substr(0, 8);
    const int days = days_in_month(shown_);
    // Counts are indexed by day, 1 to 31; slot 0 stays unused.
    std::array<int, 32> counts{};
    for (const CalendarEvent& event : collection_.items()) {
        const std::string& date = event.date;
        // A date that is not exactly ten characters, such as "2026-3-06", or that falls in another
        // month is skipped.
        if (date.size() != 10 || date.compare(0, 8, prefix) != 0) continue;
        const char tens = date[8];
        const char ones = date[9];
        if (tens < '0' || tens > '9' || ones < '0' || ones > '9') continue;
        const int day = (tens - '0') * 10 + (ones - '0');
        // A day beyond the month, such as "2026-02-30", is not counted.
        if (day >= 1 && day <= days) ++counts[static_cast<std::size_t>(day)];
    }

    blanks_ = leading_blanks(shown_);
    week_rows_ = week_rows(shown_);
    const QDate selected = selected_;
    // Row 0 holds the headings, so week rows start at 1. With 6 blanks (a month starting on
    // Sunday), slot 6 is day 1 in column 6.
    for (int slot = 0; slot < week_rows_ * 7; ++slot) {
        const int row = 1 + slot / 7;
        const int column = slot % 7;
        const int day = slot - blanks_ + 1;
        if (day < 1 || day > days) {
            auto* blank = new FilledCell(grid_, QColor(OUTSIDE_MONTH));
            blank->setObjectName(QStringLiteral("outside-month"));
            layout->addWidget(blank, row, column);
            continue;
        }
        QString text = QString::number(day);
        const int count = counts[static_cast<std::size_t>(day)];
        if (count > 0) text += QLatin1Char('\n') + QString::number(count) + (count == 1 ? " event" : " events");
        const QDate date(shown_.year, shown_.month, day);
        auto* cell = new DayCell(grid_, day, text, date == selected);
        // For example "March 6, 2026, 2 events": the section after the newline adds the count
        // line.
        cell->setAccessibleName(QLocale(QLocale::English).toString(date, QStringLiteral("MMMM d, yyyy")) +
                                (count > 0 ? QStringLiteral(", ") + text.section(QLatin1Char('\n'), 1) : QString()));
        // The date is captured by value. A click calls select_date, which rebuilds this very grid;
        // that is why the old grid is only deleted later.
        connect(cell, &QAbstractButton::clicked, this, [this, date] { run([this, date] { select_date(date); }); });
        layout->addWidget(cell, row, column);
        days_.push_back(cell);
    }
    // The week rows share the height equally; the heading row has no stretch.
    for (int row = 1; row <= week_rows_; ++row) layout->setRowStretch(row, 1);
    grid_holder_->addWidget(grid_);

    refresh_events();
    // The reported title reads like "Calendar — March 2026".
    report_title(QStringLiteral("Calendar \u2014 ") + month_title(), false);
}

void CalendarFrame::select_date(const QDate& date) {
    selected_ = date;
    render_month();
    // The status is set after the redraw, for example "Friday, March 06, 2026".
    status_->setText(QLocale(QLocale::English).toString(date, QStringLiteral("dddd, MMMM dd, yyyy")));
}

void CalendarFrame::refresh_events() {
    const std::vector<CalendarEvent>& all = collection_.items();
    // Stored dates must match this YYYY-MM-DD text exactly to be listed.
    const std::string day = utf8(iso(selected_));
    listed_events_.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].date == day) listed_events_.push_back(i);
    }
    // All on one date: by time, then title, as plain text; stable.
    std::stable_sort(listed_events_.begin(), listed_events_.end(), [&all](std::size_t a, std::size_t b) {
        // The comparison is bytewise on the stored text, so "10:00 AM" sorts before "9:00 AM" and
        // all-day events (an empty time) come first.
        return std::tie(all[a].time, all[a].title) < std::tie(all[b].time, all[b].title);
    });
    events_->clear();
    for (const std::size_t position : listed_events_) {
        const CalendarEvent& event = all[position];
        const QString time = event.time.empty() ? QStringLiteral("All day") : qtext(event.time);
        // Each entry is two lines: the time (or "All day") and the title, then the notes indented
        // beneath.
        events_->addItem(first_characters(time + QStringLiteral("  ") + qtext(event.title) + QStringLiteral("\n  ") +
                                              qtext(event.notes),
                                          100));
    }
}

void CalendarFrame::shift_month(int delta) {
    shown_ = organizer::shift_month(shown_, delta);
    // Stepping months selects the 1st of the new month, not the same day number.
    selected_ = QDate(shown_.year, shown_.month, 1);
    render_month();
}

void CalendarFrame::go_today() {
    const QDate now = today_();
    shown_ = YearMonth{now.year(), now.month()};
    selected_ = now;
    render_month();
}

void CalendarFrame::add_event() {
    const QString day = iso(selected_);
    const std::optional<QString> title =
        ask_text(this, TextPrompt{QStringLiteral("Add event"), QStringLiteral("Event for ") + day + QLatin1Char(':'), {}});
    // Cancelling or giving a blank title adds nothing; cancelling the time or notes prompt leaves
    // that field empty.
    if (!title || title->trimmed().isEmpty()) return;
    const QString time =
        ask_text(this, TextPrompt{QStringLiteral("Event time"), QStringLiteral("Time (optional, e.g. 2:30 PM):"), {}})
            .value_or(QString());
    const QString notes =
        ask_text(this, TextPrompt{QStringLiteral("Event notes"), QStringLiteral("Notes (optional):"), {}})
            .value_or(QString());
    CalendarEvent event;
    event.event_id = new_uuid();
    event.date = utf8(day);
    event.title = utf8(title->trimmed());
    event.time = utf8(time.trimmed());
    event.notes = utf8(notes.trimmed());
    // The event stays in memory even when the save fails. render_month does not touch the status,
    // so the save's failure text remains visible.
    collection_.items().push_back(std::move(event));
    save();
    render_month();
}

void CalendarFrame::delete_event() {
    const int row = events_->currentRow();
    // Nothing happens unless a row is actually selected and lies within listed_events_.
    if (row < 0 || !events_->currentItem() || !events_->currentItem()->isSelected() ||
        static_cast<std::size_t>(row) >= listed_events_.size()) {
        return;
    }
    // The selected event alone, by its place: identifiers from files may repeat.
    const std::size_t position = listed_events_[static_cast<std::size_t>(row)];
    std::vector<CalendarEvent>& all = collection_.items();
    const QString question = QStringLiteral("Delete \"%1\"?").arg(qtext(all[position].title));
    if (!ask_yes_no(this, message_title(), question)) return;
    // After the erase, listed_events_ is stale until render_month rebuilds it through
    // refresh_events.
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(position));
    save();
    render_month();
}

void CalendarFrame::recover_record(const RecoveryRecord& record) {
    // A record of another module changes nothing, not even the status. A bad payload throws from
    // recover before any redraw.
    if (!collection_.recover(record)) return;
    render_month();
    status_->setText(module_message(messages::RECOVERED, module_name()));
}

}  // namespace kestrova::organizer

/*
 * Builds the small parts the organizer views share: a clock that reads the current local date, the
 * ribbon strip, text helpers, a table model and a form builder. PositionListModel holds only a
 * list of collection positions in row order and asks its Cell function for each cell's text, so
 * the view must call show_positions again whenever the listed positions change. DetailForm adds
 * rows to the panel's vertical layout in call order, so fields appear top to bottom in the order
 * they are added, with the heading first.
 */
#include "organizer/view/view_parts.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"

namespace kestrova::organizer {

// The lambda reads the date on every call, not once when the clock is made.
Clock system_clock() {
    return [] { return QDate::currentDate(); };
}

RibbonStrip* organizer_ribbon(QWidget* parent, const QString& label, std::string_view color, int label_points) {
    RibbonStrip::Look look;
    look.height = 72;
    look.label_color = color;
    look.item_horizontal_margin = 4;
    look.item_vertical_margin = 12;
    auto* ribbon = new RibbonStrip(parent, label, look);
    ribbon->label()->setFont(suite_font(label_points, FontFace::Bold));
    return ribbon;
}

QString module_message(std::string_view pattern, const std::string& value) {
    // The pattern is checked only at run time, so a malformed pattern throws fmt::format_error
    // here instead of failing to compile.
    return qtext(fmt::format(fmt::runtime(pattern), value));
}

void pad_line_field(QLineEdit* field) { field->setStyleSheet(QStringLiteral("QLineEdit { padding: 4px 6px; }")); }

QString count_text(std::size_t count, const QString& noun) {
    // Adds "s" unless the count is exactly 1, so 0 gives "0 tasks" and 1 gives "1 task".
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString first_characters(const QString& text, int limit) {
    int index = 0;
    // A high surrogate with a unit after it moves on by two units, so a pair counts as one
    // character; with limit 2, "a😀b" stops at index 3 and keeps "a😀".
    for (int count = 0; index < text.size() && count < limit; ++count) {
        index += text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
    }
    return text.left(index);
}

void show_choice(QComboBox* box, const QStringList& choices, const QString& value) {
    // Blocks signals while entries are trimmed and the selection changes, so change handlers do
    // not run for this refill.
    const QSignalBlocker quiet(box);
    while (box->count() > choices.size()) box->removeItem(box->count() - 1);
    int index = choices.indexOf(value);
    if (index < 0) {
        box->addItem(value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

PositionListModel::PositionListModel(QStringList headings, Cell cell, QObject* parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)), cell_(std::move(cell)) {}

void PositionListModel::show_positions(std::vector<std::size_t> positions) {
    beginResetModel();
    positions_ = std::move(positions);
    endResetModel();
}

int PositionListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no rows or columns.
    return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

int PositionListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant PositionListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    // A row past the stored positions gives an empty value instead of calling the cell function.
    if (row >= positions_.size()) return {};
    return cell_(positions_[row], index.column());
}

QVariant PositionListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headings have text; row headers stay empty.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headings_.size()) {
        return headings_.at(section);
    }
    return {};
}

DetailForm::DetailForm(QWidget* panel, const QString& heading, std::string_view color) : panel_(panel) {
    layout_ = new QVBoxLayout(panel);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    QLabel* title = plain_label(panel, heading);
    title->setFont(suite_font(10, FontFace::Semibold));
    set_text_color(title, color);
    title->setContentsMargins(12, 12, 0, 5);
    layout_->addWidget(title);
}

QLabel* DetailForm::add_label(const QString& text) {
    QLabel* label = plain_label(panel_, text);
    set_text_color(label, "muted");
    label->setContentsMargins(12, 7, 12, 2);
    layout_->addWidget(label);
    return label;
}

QLineEdit* DetailForm::add_line(const QString& label) {
    QLabel* caption = add_label(label);
    auto* field = new QLineEdit(panel_);
    field->setAccessibleName(label);
    pad_line_field(field);
    // Setting the buddy makes the label's shortcut move focus to the field.
    caption->setBuddy(field);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(field);
    layout_->addLayout(row);
    return field;
}

QComboBox* DetailForm::add_choice(const QString& label, const QStringList& choices) {
    QLabel* caption = add_label(label);
    auto* box = new QComboBox(panel_);
    box->setEditable(false);
    box->addItems(choices);
    box->setAccessibleName(label);
    caption->setBuddy(box);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(box);
    layout_->addLayout(row);
    return box;
}

QPlainTextEdit* DetailForm::add_notes() {
    QLabel* caption = add_label(QStringLiteral("Notes"));
    auto* notes = new QPlainTextEdit(panel_);
    notes->setAccessibleName(QStringLiteral("Notes"));
    notes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    notes->setFrameShape(QFrame::NoFrame);
    notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: none; padding: 8px; }")
                             .arg(QString::fromLatin1(FIELD_BACKGROUND.data(), FIELD_BACKGROUND.size()),
                                  COLORS.color("text").name()));
    // Twelve lines to start with; it takes whatever height is left.
    notes->setMinimumHeight(QFontMetrics(notes->font()).lineSpacing() * 12 + 16);
    caption->setBuddy(notes);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 12);
    row->addWidget(notes);
    // Stretch 1 gives the notes row all leftover height, as the other rows are added with no
    // stretch.
    layout_->addLayout(row, 1);
    return notes;
}

}  // namespace kestrova::organizer

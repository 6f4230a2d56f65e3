#pragma once
// Pieces the three organizer views share: the injectable clock, the ribbon,
// the list model over item positions, the detail form's fields and small
// text helpers.

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

namespace kestrova {
class RibbonStrip;
}

namespace kestrova::organizer {

// Today's local date. Views take one so that tests can fix the day.
using Clock = std::function<QDate()>;
Clock system_clock();

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }
inline std::string utf8(const QString& text) { return text.toStdString(); }

// The ribbon strip of an organizer view: 72 px, buttons with 4 px and 12 px
// margins, the label in the view's colour.
RibbonStrip* organizer_ribbon(QWidget* parent, const QString& label, std::string_view color, int label_points);

// A status text with the module name (or another text) in its place.
QString module_message(std::string_view pattern, const std::string& value);

// Roomier one-line fields than the suite's default, for forms and search.
void pad_line_field(QLineEdit* field);

// "1 task", "2 tasks", "0 contacts".
QString count_text(std::size_t count, const QString& noun);

// The first `limit` characters (code points) of text.
QString first_characters(const QString& text, int limit);

// A read-only drop-down showing `value`: one of `choices` is selected; any
// other stored text is shown as an extra entry after them, so that it is
// kept as it is when the form is saved.
void show_choice(QComboBox* box, const QStringList& choices, const QString& value);

// Rows of a list over positions in a collection: the view keeps the listed
// positions in row order and answers each cell.
class PositionListModel : public QAbstractTableModel {
public:
    using Cell = std::function<QString(std::size_t position, int column)>;
    PositionListModel(QStringList headings, Cell cell, QObject* parent);
    // Shows these positions, in this order.
    void show_positions(std::vector<std::size_t> positions);
    const std::vector<std::size_t>& positions() const { return positions_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList headings_;
    Cell cell_;
    std::vector<std::size_t> positions_;
};

// The detail panel's column of fields: heading, then each field's muted
// label over a one-line control, then "Notes" and the notes area.
class DetailForm {
public:
    DetailForm(QWidget* panel, const QString& heading, std::string_view color);
    QLineEdit* add_line(const QString& label);
    QComboBox* add_choice(const QString& label, const QStringList& choices);
    QPlainTextEdit* add_notes();

private:
    QLabel* add_label(const QString& text);
    QWidget* panel_;
    QVBoxLayout* layout_;
};

}  // namespace kestrova::organizer

/*
 * Shows one worksheet as a fixed grid of MAX_ROWS by MAX_COLS cells. SheetTableModel keeps two
 * parallel caches of display texts indexed row * MAX_COLS + column, which only refresh() fills.
 * SheetGrid paints straight from those caches. Edits do not store anything themselves: the
 * delegate commits the editor, setData hands the address and text to the model's on_commit, and
 * the grid forwards that to its own on_commit. The display changes only when the owner stores the
 * text and calls refresh(). The grid reports the current cell through on_selection, and Enter, F2
 * and Delete are handled before the table view's defaults.
 */
#include "sheets/view/sheet_grid.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>
#include <exception>

#include "sheets/model/cell_address.h"
#include "sheets/model/errors.h"
#include "ui/palette.h"

namespace kestrova::sheets {

// Built once on first use and kept for the whole run, so the returned reference stays valid. `id`
// must be in 0..GRID_CELLS-1 and is not checked.
const std::string& address_of(int id) {
    static const std::vector<std::string> addresses = [] {
        std::vector<std::string> all;
        all.reserve(GRID_CELLS);
        for (int id = 0; id < GRID_CELLS; ++id) all.push_back(cell_address(id));
        return all;
    }();
    return addresses[static_cast<std::size_t>(id)];
}

namespace {

// Row-major: row 2, column 3 gives 2 * MAX_COLS + 3.
int id_of(const QModelIndex& index) { return index.row() * MAX_COLS + index.column(); }

}  // namespace

// Both caches start empty, so the first refresh marks every cell with a non-empty value as
// changed.
SheetTableModel::SheetTableModel(WorkbookModel& workbook, std::size_t sheet_index, QObject* parent)
    : QAbstractTableModel(parent),
      workbook_(workbook),
      sheet_index_(sheet_index),
      texts_(GRID_CELLS),
      shown_(GRID_CELLS) {}

// A flat table: no index has children.
int SheetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : MAX_ROWS; }

int SheetTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : MAX_COLS; }

QVariant SheetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
            // Painting reads the cache only; refresh() is the one place that evaluates.
            return texts_[static_cast<std::size_t>(id_of(index))];
        case Qt::EditRole:
            // The editor gets the raw text, such as a formula, not the cached value.
            return QString::fromStdString(sheet().raw(address_of(id_of(index))));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
    }
}

QVariant SheetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Horizontal) return QString::fromStdString(column_name(static_cast<std::uint64_t>(section)));
        // Row headers are 1-based, matching addresses.
        return section + 1;
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(orientation == Qt::Vertical ? Qt::AlignCenter
                                                                            : Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

Qt::ItemFlags SheetTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool SheetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Without on_commit the edit is refused and the view keeps nothing.
    if (!index.isValid() || role != Qt::EditRole || !on_commit) return false;
    // Returns true before anything is stored; the cell shows the new value only after the owner
    // stores the text and calls refresh.
    on_commit(address_of(id_of(index)), value.toString());
    return true;
}

void SheetTableModel::refresh() {
    const SheetModel& cells = sheet();
    // Called once before the loop, so every value() below belongs to this one refresh.
    cells.begin_refresh();
    std::vector<int> changed;
    for (int id = 0; id < GRID_CELLS; ++id) {
        const auto i = static_cast<std::size_t>(id);
        std::string shown;
        try {
            shown = cells.value(address_of(id)).text;
        } catch (const std::exception&) {
            // Evaluation turns every formula failure into a marker; this is
            // only a guard so that one cell can never stop the grid.
            shown = sheets_messages::ERROR_MARKER;
        }
        // The std::string cache is compared so that unchanged cells skip the QString conversion.
        if (shown != shown_[i]) {
            texts_[i] = QString::fromStdString(shown);
            shown_[i] = std::move(shown);
            changed.push_back(id);
        }
    }
    // Only what changed is painted again: an edit usually changes a few cells.
    constexpr std::size_t FEW = 256;
    // Past 256 changes, one signal covers the whole grid: 300 changed formulas send one signal,
    // while 3 changed cells send three single-cell signals.
    if (changed.size() > FEW) {
        emit dataChanged(index(0, 0), index(MAX_ROWS - 1, MAX_COLS - 1), {Qt::DisplayRole});
        return;
    }
    for (int id : changed) {
        const QModelIndex cell = index(id / MAX_COLS, id % MAX_COLS);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor) editor->setAccessibleName(QStringLiteral("Cell editor"));
    return editor;
}

bool CellDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Enter:
            case Qt::Key_Return:
                // Commit and stay on the cell, so the status shows what it now holds.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            default:
                break;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

SheetGrid::SheetGrid(WorkbookModel& workbook, std::size_t sheet_index, QWidget* parent) : QTableView(parent) {
    // Parented to the grid, which therefore deletes it.
    table_ = new SheetTableModel(workbook, sheet_index, this);
    // The grid's on_commit is looked up at call time, so it can be set after construction.
    table_->on_commit = [this](const std::string& address, const QString& text) {
        if (on_commit) on_commit(address, text);
    };
    setModel(table_);
    setItemDelegate(new CellDelegate(this));
    // Uses the sheet's name at construction; a later rename does not update it.
    setAccessibleName(QStringLiteral("Cells of ") + QString::fromStdString(table_->sheet().name));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A printable key on a cell starts an edit with that key.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QHeaderView* columns = horizontalHeader();
    columns->setAccessibleName(QStringLiteral("Columns"));
    columns->setMinimumSectionSize(GRID_MIN_COLUMN_WIDTH);
    columns->setDefaultSectionSize(DEFAULT_COLUMN_WIDTH);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    // Stored widths are where the columns start; what the user drags stays in the view.
    for (const auto& [letters, width] : table_->sheet().column_widths) {
        const auto column = column_index(letters);
        // Stored columns beyond the grid are skipped.
        if (column < static_cast<std::uint64_t>(MAX_COLS)) {
            // Raised to the grid's own minimum width when the stored width is smaller.
            setColumnWidth(static_cast<int>(column), std::max(width, GRID_MIN_COLUMN_WIDTH));
        }
    }
    QHeaderView* rows = verticalHeader();
    rows->setAccessibleName(QStringLiteral("Row numbers"));
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setFixedWidth(ROW_NUMBER_WIDTH);
    // The corner above the row numbers heads them with "#".
    if (auto* corner = findChild<QAbstractButton*>()) {
        corner->setAccessibleName(QStringLiteral("#"));
        // The grid filters the corner's events so that its own eventFilter can paint it.
        corner->installEventFilter(this);
    }

    // Fills the caches before the first paint.
    table_->refresh();
    // Makes A1 current; this goes through currentChanged.
    selectionModel()->setCurrentIndex(table_->index(0, 0), QItemSelectionModel::ClearAndSelect);
}

bool SheetGrid::eventFilter(QObject* watched, QEvent* event) {
    auto* corner = qobject_cast<QAbstractButton*>(watched);
    if (corner && event->type() == QEvent::Paint) {
        QPainter painter(corner);
        QStyleOptionHeader option;
        option.initFrom(corner);
        option.rect = corner->rect();
        option.position = QStyleOptionHeader::OnlyOneSection;
        option.text = QStringLiteral("#");
        option.textAlignment = Qt::AlignCenter;
        corner->style()->drawControl(QStyle::CE_Header, &option, &painter, horizontalHeader());
        // Returning true replaces the button's own painting.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void SheetGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    // rowAt gives -1 outside the rows: above them the range is clamped to 0, below them it runs to
    // the last row.
    const int first_row = std::max(0, rowAt(area.top()));
    const int last_row = rowAt(area.bottom()) < 0 ? MAX_ROWS - 1 : rowAt(area.bottom());
    const int first_column = std::max(0, columnAt(area.left()));
    const int last_column = columnAt(area.right()) < 0 ? MAX_COLS - 1 : columnAt(area.right());
    const QPalette& colors = palette();
    const QModelIndex current = currentIndex();
    const bool current_selected = current.isValid() && selectionModel()->isSelected(current);
    const QColor line = COLORS.color("line");
    painter.setFont(font());
    const QColor text = colors.color(QPalette::Text);
    painter.setPen(text);
    // The last cell drawn sets these edges, so grid lines end where the cells end.
    int right = 0;
    int bottom = 0;
    for (int row = first_row; row <= last_row; ++row) {
        const int y = rowViewportPosition(row);
        const int height = rowHeight(row);
        bottom = y + height;
        for (int column = first_column; column <= last_column; ++column) {
            const QRect cell(columnViewportPosition(column), y, columnWidth(column), height);
            right = cell.right() + 1;
            // Only the current cell is highlighted, and only while it is selected.
            const bool selected = current_selected && row == current.row() && column == current.column();
            if (selected) painter.fillRect(cell, colors.brush(QPalette::Highlight));
            const QString& shown = table_->shown(row * MAX_COLS + column);
            // An empty cell still gets its highlight fill above; only the text is skipped.
            if (shown.isEmpty()) continue;
            if (selected) painter.setPen(colors.color(QPalette::HighlightedText));
            // Clipped at the cell's edge, as spreadsheets show long texts.
            painter.drawText(cell.adjusted(4, 0, -5, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            // Restores the normal pen for the next cell.
            if (selected) painter.setPen(text);
        }
    }
    if (!showGrid()) return;
    painter.setPen(line);
    // Lines start at the first visible row and column, even when these lie partly above or left of
    // the viewport.
    const int top = rowViewportPosition(first_row);
    const int left = columnViewportPosition(first_column);
    for (int row = first_row; row <= last_row; ++row) {
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.drawLine(left, y, right - 1, y);
    }
    for (int column = first_column; column <= last_column; ++column) {
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        painter.drawLine(x, top, x, bottom - 1);
    }
}

void SheetGrid::focusInEvent(QFocusEvent*) {
    // The grid always has a current cell, which the base class would set;
    // every cell can be edited, so typed text (an input method's too) starts an edit.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Repaints only the current cell, not the whole grid.
    update(currentIndex());
}

void SheetGrid::focusOutEvent(QFocusEvent*) { update(currentIndex()); }

void SheetGrid::report_selection() {
    // Reads the raw text from the sheet at the time of the call, so it reflects any edit already
    // stored.
    if (on_selection) on_selection(active_address_, table_->sheet().raw(active_address_));
}

void SheetGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base class runs first; an invalid index leaves the previous address in place.
    QTableView::currentChanged(current, previous);
    if (!current.isValid()) return;
    active_address_ = address_of(id_of(current));
    report_selection();
}

void SheetGrid::select_address(const std::string& address) {
    const CellPosition position = split_cell(address);
    const QModelIndex target = table_->index(static_cast<int>(position.row), static_cast<int>(position.column));
    // An address outside the grid gives an invalid index and is ignored.
    if (!target.isValid()) return;
    // Setting the current index again would not call currentChanged, so an address that is already
    // current is only selected again.
    if (target != currentIndex()) {
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->select(target, QItemSelectionModel::ClearAndSelect);
    }
    scrollTo(target);
    active_address_ = address_of(id_of(target));
    // Reports here as well, so selecting the current cell again still notifies on_selection.
    report_selection();
}

void SheetGrid::begin_edit() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    scrollTo(current);
    edit(current);
}

void SheetGrid::finish_edit(bool commit) {
    // Does nothing when no editor is open.
    if (state() != QAbstractItemView::EditingState) return;
    // The open editor; closed ones are hidden until they are deleted.
    for (auto* editor : viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (editor->isHidden()) continue;
        if (commit) commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
}

void SheetGrid::keyPressEvent(QKeyEvent* event) {
    if (state() != QAbstractItemView::EditingState) {
        // The keypad modifier is dropped so that keypad Enter counts as plain Enter.
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F2:
                if (modifiers == Qt::NoModifier) {
                    // Enter and F2 open the editor instead of moving the current cell.
                    begin_edit();
                    event->accept();
                    return;
                }
                break;
            case Qt::Key_Delete:
                if (modifiers == Qt::NoModifier) {
                    // Clears the cell through on_commit, and only if it holds text, so an empty
                    // cell produces no commit.
                    if (on_commit && !table_->sheet().raw(active_address_).empty()) on_commit(active_address_, QString());
                    event->accept();
                    return;
                }
                break;
            default:
                break;
        }
    }
    // Every other key, and every key while editing, goes to the table view.
    QTableView::keyPressEvent(event);
}

}  // namespace kestrova::sheets

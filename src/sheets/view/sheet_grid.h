#pragma once
// SheetGrid: one worksheet in a table view over a model that paints from a
// cache of display texts. The cache is filled by refresh() only, every cell
// in row order, so painting and scrolling never evaluate a formula and no
// value depends on which rows happen to be on screen.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sheets/model/workbook_model.h"

namespace kestrova::sheets {

inline constexpr int ROW_NUMBER_WIDTH = 48;
inline constexpr int DEFAULT_COLUMN_WIDTH = 92;
inline constexpr int GRID_MIN_COLUMN_WIDTH = 45;

// The cells of one sheet of a workbook. The sheet is held by its index, not
// by reference: the workbook's list of sheets can move in memory.
class SheetTableModel : public QAbstractTableModel {
public:
    SheetTableModel(WorkbookModel& workbook, std::size_t sheet_index, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit committed in the grid: handed to on_commit, which stores it
    // through the view's one command path.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    SheetModel& sheet() const { return workbook_.sheet(sheet_index_); }
    std::size_t sheet_index() const { return sheet_index_; }
    // Evaluates every cell once, in row order, and repaints what is shown.
    void refresh();
    // The cached display text of a cell (grid index row * 52 + column).
    const QString& shown(int id) const { return texts_[static_cast<std::size_t>(id)]; }

    std::function<void(const std::string& address, const QString& text)> on_commit;

private:
    WorkbookModel& workbook_;
    std::size_t sheet_index_;
    std::vector<QString> texts_;
    std::vector<std::string> shown_;  // texts_ before conversion: unchanged ones are not converted again
};

// The in-place editor's keys: Enter and Tab commit and keep the current
// cell, Escape cancels, leaving the editor commits.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;
};

class SheetGrid : public QTableView {
public:
    // on_selection (address, raw text) whenever the current cell changes or
    // is selected again; on_commit (address, text) for an edit to store.
    SheetGrid(WorkbookModel& workbook, std::size_t sheet_index, QWidget* parent);

    SheetTableModel* table() const { return table_; }
    SheetModel& sheet() const { return table_->sheet(); }
    void refresh() { table_->refresh(); }
    // Makes the address the current cell, scrolls to it and reports it.
    void select_address(const std::string& address);
    const std::string& active_address() const { return active_address_; }
    // Opens the editor on the current cell.
    void begin_edit();
    // Closes an open editor, storing its text first when `commit` is set.
    void finish_edit(bool commit);
    bool editing() const { return state() == QAbstractItemView::EditingState; }

    std::function<void(const std::string& address, const std::string& raw)> on_selection;
    std::function<void(const std::string& address, const QString& text)> on_commit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Cells are plain text from the cache on a plain background: painted
    // directly rather than through the style item by item, which keeps a full
    // screen of cells well inside one frame.
    void paintEvent(QPaintEvent* event) override;
    // The grid looks the same with the keyboard focus or without it, and the
    // focus comes back to it after every edit: only the current cell is
    // painted again, where the base classes repaint the whole grid.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report_selection();

    SheetTableModel* table_;
    std::string active_address_ = "A1";
};

// The canonical address of a grid index.
const std::string& address_of(int id);

}  // namespace kestrova::sheets

/*
 * Builds the Sheets view and routes every workbook change through it. The constructor wires the
 * ribbon, the formula bar, a tab widget holding one page per sheet, the status bar, and the
 * DocumentSession callbacks that build snapshots and report title and status. workbook_ is the
 * only model; grids are made lazily per page and refer to it by sheet index, so any change to the
 * sheet list first removes the tabs with clear_tabs and then rebuilds them, or appends one with
 * add_tab. Cell edits from a grid or the formula bar meet in apply_edit, which stores the text,
 * calls mark_dirty to drop that sheet's frozen copy and notify the session, and refreshes the
 * grid. The rebuilding_ flag makes tab_changed ignore the currentChanged signals that removing and
 * adding tabs emit.
 */
#include "sheets/view/sheets_frame.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "data_boundary/errors.h"
#include "sheets/model/cell_address.h"
#include "sheets/model/csv_import.h"
#include "sheets/view/sheet_grid.h"
#include "sheets/view/texts.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"

namespace kestrova::sheets {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Pattern placeholders are checked only at runtime; a count that doesn't match the arguments
// throws fmt::format_error.
template <class... Args>
QString qformat(std::string_view pattern, Args&&... args) {
    return QString::fromStdString(fmt::format(fmt::runtime(pattern), std::forward<Args>(args)...));
}

// A tab label shows its text literally: "&" would otherwise mark a shortcut.
QString tab_label(const std::string& name) { return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// The base class is initialized before session_, so recent() is already usable when the session is
// constructed.
SheetsFrame::SheetsFrame(ModuleViewInputs inputs, QWidget* parent, RecoveryStore store)
    : ModuleView("Sheets", std::move(inputs), parent),
      session_("Sheets", DocumentSession::SnapshotMode::Coalesced, std::move(store), recent(), this) {
    // The encoding of a large workbook takes longer than a keystroke may:
    // the writer thread does it, from copies of the sheets.
    session_.snapshot_payload_builder = [this]() -> std::function<json::Object()> {
        // Resizing adds empty slots for new sheets. Only an empty slot is copied: with three
        // sheets where only sheet 1 was edited since the last snapshot, sheet 1 is copied and
        // sheets 0 and 2 reuse their shared copies.
        frozen_.resize(workbook_.sheets().size());
        for (std::size_t i = 0; i < frozen_.size(); ++i) {
            if (!frozen_[i]) frozen_[i] = std::make_shared<const SheetModel>(workbook_.sheet(i));
        }
        // The closure captures shared_ptr copies, the title and the extra data by value and reads
        // no member, so it can run while workbook_ keeps changing.
        return [sheets = frozen_, title = workbook_.title, extra = workbook_.extra] {
            WorkbookModel copy;
            copy.title = title;
            copy.extra = extra;
            std::vector<SheetModel> list;
            list.reserve(sheets.size());
            for (const auto& sheet : sheets) list.push_back(*sheet);
            copy.set_sheets(std::move(list));
            return copy.to_dict();
        };
    };
    // A snapshot is written only when the workbook reader would take it back.
    session_.snapshot_check = [](const json::Object& payload) { WorkbookModel::from_dict(json::Value(payload)); };
    session_.snapshot_title = [this] { return workbook_.title; };
    session_.on_title_changed = [this](const std::string&, bool dirty) {
        const auto& path = session_.current_path();
        // The window title shows the file name once there is a path, otherwise the workbook title.
        update_title(path ? path->filename().string() : workbook_.title, dirty);
    };
    session_.on_recent_changed = [this] { report_recent_changed(); };
    session_.on_status = [this](const std::string& text) { set_status(QString::fromStdString(text)); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both builders add to this view's layout, so the order of these calls is the top-to-bottom
    // order of the rows.
    build_ribbon();
    build_formula_bar();
    tabs_ = new QTabWidget(this);
    tabs_->setAccessibleName(QStringLiteral("Sheet tabs"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { tab_changed(tab); });
    // Stretch 1 gives the tabs all spare height; the ribbon, formula bar and status bar keep their
    // own heights.
    layout->addWidget(tabs_, 1);
    auto* status_bar = new StatusBar(this);
    status_bar->setAccessibleName(QStringLiteral("Status bar"));
    status_ = status_bar->add_left(qtext(view_texts::READY));
    status_->setAccessibleName(QStringLiteral("Status"));
    summary_ = status_bar->add_right(qtext(view_texts::ONE_SHEET), true);
    summary_->setAccessibleName(QStringLiteral("Sheet count"));
    layout->addWidget(status_bar);

    // Shortcuts go through run() like the ribbon buttons, so a throwing command shows the error
    // box either way.
    StandardCommands commands;
    commands.new_document = [this] { run([this] { return new_workbook(); }); };
    commands.open = [this] { run([this] { return open_workbook(); }); };
    commands.save = [this] { run([this] { return save(); }); };
    commands.save_as = [this] { run([this] { return save_as(); }); };
    bind_standard_shortcuts(std::move(commands));

    rebuild_tabs();
}

// Qt deletes child widgets only in the QWidget base destructor, which runs after workbook_ has
// been destroyed; deleting the tabs here removes the grids while the model they refer to still
// exists.
SheetsFrame::~SheetsFrame() {
    // The grids go before the workbook they show.
    delete tabs_;
    // Cleared so that active_index and active_grid, which check tabs_, see no tabs during the rest
    // of the teardown.
    tabs_ = nullptr;
}

unsigned SheetsFrame::operations() const {
    // A bit set of the four operations this view answers, one flag per operation ORed together.
    return static_cast<unsigned>(ViewOperation::NewItem) | static_cast<unsigned>(ViewOperation::OpenFile) |
           static_cast<unsigned>(ViewOperation::ConfirmClose) | static_cast<unsigned>(ViewOperation::RecoverRecord);
}

void SheetsFrame::build_ribbon() {
    RibbonStrip::Look look;
    look.height = 96;
    look.label_color = "jade";
    look.label_right_margin = 18;
    look.item_horizontal_margin = 4;
    look.item_vertical_margin = 18;
    auto* ribbon = new RibbonStrip(this, qtext(view_texts::LABEL), look);
    // Each label is also the button's accessible name. Commands that return nothing are wrapped to
    // return true, so every entry fits one function type.
    const std::pair<const char*, std::function<bool()>> commands[] = {
        {"New", [this] { return new_workbook(); }},
        {"Open", [this] { return open_workbook(); }},
        {"Save", [this] { return save(); }},
        {"Save As", [this] { return save_as(); }},
        {"Add Sheet", [this] { add_sheet(); return true; }},
        {"Rename", [this] { rename_sheet(); return true; }},
        {"Delete Sheet", [this] { delete_sheet(); return true; }},
        {"Recalculate", [this] { recalculate(); return true; }},
        {"Export CSV", [this] { return export_csv(); }},
    };
    for (const auto& [text, command] : commands) {
        QPushButton* button = ribbon_button(
            ribbon, QString::fromLatin1(text), [this, command] { run(command); }, std::nullopt, false, std::nullopt,
            message_title());
        button->setAccessibleName(QString::fromLatin1(text));
        ribbon->add(button);
        buttons_.push_back(button);
    }
    layout()->addWidget(ribbon);
}

void SheetsFrame::build_formula_bar() {
    auto* bar = new QFrame(this);
    set_role(bar, "card");  // the panel2 colour
    bar->setFixedHeight(38);
    bar->setAccessibleName(QStringLiteral("Formula bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(0);
    address_box_ = new QLineEdit(QStringLiteral("A1"), bar);
    address_box_->setAccessibleName(QStringLiteral("Cell address"));
    // Nine characters wide, plus the field's own frame and padding.
    const int nine = QFontMetrics(address_box_->font()).horizontalAdvance(QLatin1Char('0')) * 9;
    address_box_->setFixedWidth(nine + 18);
    row->addWidget(address_box_);
    row->addSpacing(5);
    QLabel* fx = plain_label(bar, QStringLiteral("fx"), QStringLiteral("fx"));
    set_text_color(fx, "jade");
    fx->setFont(suite_font(10, FontFace::Bold));
    fx->setContentsMargins(5, 0, 5, 0);
    row->addWidget(fx);
    formula_box_ = new QLineEdit(bar);
    formula_box_->setAccessibleName(QStringLiteral("Formula"));
    // Enter stores the text through run(), so a thrown error becomes the view's error box instead
    // of leaving the slot.
    connect(formula_box_, &QLineEdit::returnPressed, this, [this] {
        run([this] {
            commit_formula_bar();
            return true;
        });
    });
    row->addWidget(formula_box_, 1);
    layout()->addWidget(bar);
}

bool SheetsFrame::run(const std::function<bool()>& command) {
    bool result = false;
    // result keeps false when the command throws, so a failed command reports failure to its
    // caller.
    guarded(this, message_title(), [&] { result = command(); });
    return result;
}

QString SheetsFrame::status_text() const { return status_->text(); }

void SheetsFrame::set_status(const QString& text) { status_->setText(text); }

void SheetsFrame::update_title(const std::string& name, bool dirty) {
    // For example a file named budget.ksheet gives the title "Sheets — budget.ksheet".
    report_title(qformat(view_texts::TITLE, name), dirty);
}

// Only the changed sheet's frozen copy is dropped, so the next snapshot copies just that sheet; no
// index means the list itself changed and every copy goes. An index at or past frozen_'s size has
// no copy yet, and the builder fills it when it resizes.
void SheetsFrame::mark_dirty(std::optional<std::size_t> sheet) {
    if (!sheet) {
        frozen_.clear();
    } else if (*sheet < frozen_.size()) {
        frozen_[*sheet].reset();
    }
    session_.mark_changed();
}

// Asking for the active grid builds it if its tab has not been shown yet.
void SheetsFrame::focus_grid() {
    if (SheetGrid* grid = active_grid()) grid->setFocus(Qt::OtherFocusReason);
}

std::size_t SheetsFrame::active_index() const {
    const int tab = tabs_ ? tabs_->currentIndex() : -1;
    // Falls back to 0 when there is no tab or the tab lies beyond the sheet list, as happens while
    // tabs are being rebuilt.
    if (tab < 0 || static_cast<std::size_t>(tab) >= workbook_.sheets().size()) return 0;
    return static_cast<std::size_t>(tab);
}

SheetGrid* SheetsFrame::grid_at(int tab) {
    QWidget* page = tabs_ ? tabs_->widget(tab) : nullptr;
    if (page == nullptr) return nullptr;
    // A page holds at most the one grid that this method adds, so finding it means it was already
    // built.
    if (auto* grid = page->findChild<SheetGrid*>()) return grid;
    // Built when its tab is first shown: a workbook of many sheets opens as
    // fast as one of a single sheet.
    auto* grid = new SheetGrid(workbook_, static_cast<std::size_t>(tab), page);
    grid->on_selection = [this, grid](const std::string& address, const std::string& raw) {
        // A grid that is built but not shown reports nothing, so it cannot overwrite the formula
        // bar of the shown sheet.
        if (grid == active_grid()) cell_selected(address, raw);
    };
    grid->on_commit = [this, grid](const std::string& address, const QString& text) {
        // The grid that committed, not the shown one: leaving the editor by
        // switching tabs commits into the sheet that was being edited.
        run([&] {
            apply_edit(grid, address, text);
            return true;
        });
    };
    // This is the empty layout add_tab gave the page.
    page->layout()->addWidget(grid);
    // Shown now, not on the next pass of the event loop, so that it can take
    // the keyboard focus at once.
    grid->show();
    return grid;
}

SheetGrid* SheetsFrame::active_grid() {
    if (!tabs_ || tabs_->count() == 0) return nullptr;
    return grid_at(static_cast<int>(active_index()));
}

SheetModel& SheetsFrame::active_sheet() { return workbook_.sheet(active_index()); }

void SheetsFrame::finish_editing() {
    // Passing true stores the editor's text instead of dropping it.
    if (SheetGrid* grid = active_grid()) grid->finish_edit(true);
}

void SheetsFrame::clear_tabs() {
    // Everything typed was stored by the command that got here; an editor
    // still open goes with its grid unstored.
    for (int tab = 0; tab < tabs_->count(); ++tab) {
        // Passing false drops the editor's text.
        if (auto* grid = tabs_->widget(tab)->findChild<SheetGrid*>()) grid->finish_edit(false);
    }
    // Removing tabs changes the current index; the flag stops tab_changed from building a grid for
    // a page that is about to be deleted.
    rebuilding_ = true;
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        // removeTab doesn't delete the page; deleting the page also deletes its grid.
        tabs_->removeTab(0);
        delete page;
    }
    rebuilding_ = false;
}

void SheetsFrame::add_tab(const SheetModel& sheet) {
    // The page gets only an empty layout; grid_at adds the grid the first time the tab is shown.
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    page->setAccessibleName(QStringLiteral("Sheet ") + QString::fromStdString(sheet.name));
    tabs_->addTab(page, tab_label(sheet.name));
}

void SheetsFrame::show_summary() {
    const std::size_t count = workbook_.sheets().size();
    // Four sheets give "4 sheets"; exactly one uses the singular text.
    summary_->setText(count == 1 ? qtext(view_texts::ONE_SHEET) : qformat(view_texts::SHEETS, count));
}

void SheetsFrame::select_tab(std::size_t selected) {
    // Clamped to the last sheet: deleting the fourth of four sheets asks for index 3 and shows
    // index 2.
    const int tab = static_cast<int>(std::min(selected, workbook_.sheets().size() - 1));
    if (tabs_->currentIndex() == tab) {
        // setCurrentIndex emits nothing when the index doesn't change, which happens after a
        // rebuild because the first addTab made tab 0 current while rebuilding_ blocked the
        // signal. Calling tab_changed directly still fills the formula bar.
        tab_changed(tab);
    } else {
        tabs_->setCurrentIndex(tab);
    }
}

void SheetsFrame::rebuild_tabs(std::size_t selected) {
    clear_tabs();
    // Clearing runs first and resets the flag, so it is set again to mute the currentChanged that
    // adding the first tab emits.
    rebuilding_ = true;
    for (const SheetModel& sheet : workbook_.sheets()) add_tab(sheet);
    rebuilding_ = false;
    show_summary();
    select_tab(selected);
    // The session calls back on_title_changed, which updates the window title from the current
    // path or workbook title.
    session_.report_title();
}

void SheetsFrame::focusInEvent(QFocusEvent* event) {
    ModuleView::focusInEvent(event);
    // Passing the original reason on keeps tab or click focus behaviour the same for the grid.
    if (SheetGrid* grid = active_grid()) grid->setFocus(event->reason());
}

void SheetsFrame::tab_changed(int tab) {
    if (rebuilding_ || tab < 0) return;
    // Showing a tab builds its grid if needed, then puts that grid's active cell and raw text in
    // the boxes.
    if (SheetGrid* grid = grid_at(tab)) cell_selected(grid->active_address(), grid->sheet().raw(grid->active_address()));
}

void SheetsFrame::cell_selected(const std::string& address, const std::string& raw) {
    address_box_->setText(QString::fromStdString(address));
    formula_box_->setText(QString::fromStdString(raw));
    QString shown;
    if (SheetGrid* grid = active_grid()) shown = grid->table()->shown(cell_id(address));
    // The status line shows the address and the cell's displayed value, for example "B2: 42" when
    // B2 holds =40+2.
    set_status(QString::fromStdString(address) + QStringLiteral(": ") + shown);
}

void SheetsFrame::edit_cell(const std::string& address, const QString& text) {
    if (SheetGrid* grid = active_grid()) apply_edit(grid, address, text);
}

void SheetsFrame::apply_edit(SheetGrid* grid, const std::string& address, const QString& text) {
    SheetModel& sheet = grid->sheet();
    const std::string value = text.toStdString();
    // Leaving an editor without typing is no change.
    if (sheet.raw(address) != value) {
        sheet.set(address, value);
        // The grid's own sheet index is used, not the active tab, because the committing grid may
        // not be the shown one.
        mark_dirty(grid->table()->sheet_index());
        grid->refresh();
    }
    // Runs even when nothing changed, so the edited address ends up selected either way.
    grid->select_address(address);
}

void SheetsFrame::commit_formula_bar() {
    // Typed text is trimmed and upper-cased, so " b2 " is read as "B2".
    const std::string address = address_box_->text().trimmed().toUpper().toStdString();
    CellPosition position{};
    try {
        // split_cell throws InvalidValueError for text that isn't a cell address, and that case
        // gets the address-shape message.
        position = split_cell(address);
    } catch (const InvalidValueError&) {
        show_message(MessageKind::Error, this, message_title(), qtext(view_texts::ADDRESS_SHAPE));
        return;
    }
    // Any position at or past MAX_ROWS or MAX_COLS is refused before the sheet is touched.
    if (position.row >= static_cast<std::uint64_t>(MAX_ROWS) || position.column >= static_cast<std::uint64_t>(MAX_COLS)) {
        show_message(MessageKind::Error, this, message_title(), QString::fromStdString(outside_grid_message(address)));
        return;
    }
    edit_cell(address, formula_box_->text());
}

void SheetsFrame::add_sheet() {
    finish_editing();
    // The limit is checked before a name is chosen or anything changes.
    if (workbook_.sheets().size() >= MAX_SHEETS) {
        show_message(MessageKind::Information, this, message_title(), qformat(view_texts::TOO_MANY_SHEETS, MAX_SHEETS));
        return;
    }
    std::string name;
    // Takes the lowest free number: with Sheet1 and Sheet3 present the new sheet is Sheet2. The
    // loop ends because the sheet count is finite.
    for (std::size_t n = 1;; ++n) {
        name = "Sheet" + std::to_string(n);
        const auto& sheets = workbook_.sheets();
        if (std::none_of(sheets.begin(), sheets.end(), [&](const SheetModel& s) { return s.name == name; })) break;
    }
    workbook_.add_sheet(SheetModel(name));
    // No index is passed because the sheet list grew, so every frozen copy is dropped.
    mark_dirty();
    // One more tab: the others and their grids stay as they are.
    add_tab(workbook_.sheets().back());
    show_summary();
    select_tab(workbook_.sheets().size() - 1);
}

void SheetsFrame::rename_sheet() {
    finish_editing();
    const std::size_t index = active_index();
    TextPrompt prompt;
    prompt.title = qtext(view_texts::RENAME_TITLE);
    prompt.label = qtext(view_texts::RENAME_LABEL);
    prompt.initial = QString::fromStdString(workbook_.sheet(index).name);
    const std::optional<QString> answer = ask_text(this, prompt);
    // Cancelling the prompt or giving only spaces leaves the name unchanged.
    if (!answer || answer->trimmed().isEmpty()) return;
    // Trimmed and cut to MAX_SHEET_NAME characters.
    const std::string name = first_characters(answer->trimmed().toStdString(), MAX_SHEET_NAME);
    workbook_.sheet(index).name = name;
    mark_dirty(index);
    // Only the label changes; the user stays on the sheet and its cell.
    tabs_->setTabText(static_cast<int>(index), tab_label(name));
    tabs_->widget(static_cast<int>(index))->setAccessibleName(QStringLiteral("Sheet ") + QString::fromStdString(name));
    // The active grid belongs to the renamed sheet, because index came from active_index.
    if (SheetGrid* grid = active_grid()) grid->setAccessibleName(QStringLiteral("Cells of ") + QString::fromStdString(name));
}

void SheetsFrame::delete_sheet() {
    finish_editing();
    // The last remaining sheet can't be deleted.
    if (workbook_.sheets().size() <= 1) {
        show_message(MessageKind::Information, this, message_title(), qtext(view_texts::KEEP_ONE_SHEET));
        return;
    }
    const std::size_t index = active_index();
    if (!ask_yes_no(this, message_title(), qformat(view_texts::DELETE_QUESTION, workbook_.sheet(index).name))) return;
    // The grids hold sheets by index: they go before the list changes.
    clear_tabs();
    workbook_.remove_sheet(index);
    mark_dirty();
    // The same position is selected again, clamped by select_tab, so the sheet that moved into the
    // deleted one's place is shown.
    rebuild_tabs(index);
}

void SheetsFrame::recalculate() {
    finish_editing();
    // Only grids that were already built are refreshed; the others are built fresh when their tab
    // is first shown.
    for (int tab = 0; tab < tabs_->count(); ++tab) {
        if (auto* grid = tabs_->widget(tab)->findChild<SheetGrid*>()) grid->refresh();
    }
    if (SheetGrid* grid = active_grid()) {
        // Re-reporting the cell updates the formula bar with the recomputed display; the status
        // text is then replaced by the recalculated notice.
        cell_selected(grid->active_address(), grid->sheet().raw(grid->active_address()));
    }
    set_status(qtext(view_texts::RECALCULATED));
}

void SheetsFrame::flush_pending() {
    // The editor is stored before flushing, so the flushed snapshot holds the text typed last.
    finish_editing();
    session_.flush_snapshots();
}

// Snapshot timers belong to the session; these three forward to it.
void SheetsFrame::suspend_timers() { session_.hold_snapshots(); }

void SheetsFrame::resume_timers() { session_.release_snapshots(); }

void SheetsFrame::stop_timers() { session_.stop_snapshots(); }

}  // namespace kestrova::sheets

#pragma once
// SheetsFrame: the Sheets module's view. The ribbon with the workbook
// commands, the formula bar, one tab per worksheet with its grid, and the
// status bar; the workbook's file workflows (new, open, save, save as, CSV
// export, recovery) over the shared document session.

#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/document_session.h"
#include "sheets/model/workbook_model.h"
#include "ui/module_view.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kestrova::sheets {

class SheetGrid;

class SheetsFrame : public ModuleView {
public:
    SheetsFrame(ModuleViewInputs inputs, QWidget* parent, RecoveryStore store = RecoveryStore());
    ~SheetsFrame() override;

    // The module view contract.
    void new_item() override { new_workbook(); }
    bool open_file(const std::filesystem::path& path) override { return open_workbook(path); }
    bool confirm_close() override { return confirm_discard(); }
    void recover_record(const RecoveryRecord& record) override;
    void flush_pending() override;
    void suspend_timers() override;
    void resume_timers() override;
    void stop_timers() override;

    // Commands. Each catches its own errors and reports them.
    bool new_workbook();
    bool open_workbook(const std::optional<std::filesystem::path>& path = std::nullopt);
    bool save();
    bool save_as();
    bool export_csv();
    bool confirm_discard();
    void add_sheet();
    void rename_sheet();
    void delete_sheet();
    void recalculate();

    // Stores a cell's text in the active sheet: the one path of every cell
    // edit (grid, formula bar, Delete): dirty flag, snapshot, one refresh.
    void edit_cell(const std::string& address, const QString& text);
    // Enter in the formula box.
    void commit_formula_bar();

    std::size_t active_index() const;
    // The grid of the selected tab (built when first shown).
    SheetGrid* active_grid();
    SheetModel& active_sheet();

    const WorkbookModel& workbook() const { return workbook_; }
    DocumentSession& session() { return session_; }
    QLineEdit* address_box() const { return address_box_; }
    QLineEdit* formula_box() const { return formula_box_; }
    QTabWidget* tabs() const { return tabs_; }
    QLabel* status_label() const { return status_; }
    QLabel* summary_label() const { return summary_; }
    const std::vector<QPushButton*>& ribbon_buttons() const { return buttons_; }
    QString status_text() const;

protected:
    // Focus given to the view (the shell shows it) goes to the shown grid.
    void focusInEvent(QFocusEvent* event) override;
    unsigned operations() const override;

private:
    void build_ribbon();
    void build_formula_bar();
    // One tab per sheet, grids made when a tab is first shown; `selected`
    // is the tab to show afterwards.
    void rebuild_tabs(std::size_t selected = 0);
    // Removes every tab and its grid (before the sheet list changes under them).
    void clear_tabs();
    void add_tab(const SheetModel& sheet);
    void show_summary();
    // Shows the tab (clamped to the sheets there are) and reports its cell.
    void select_tab(std::size_t selected);
    void apply_edit(SheetGrid* grid, const std::string& address, const QString& text);
    SheetGrid* grid_at(int tab);
    void tab_changed(int tab);
    void cell_selected(const std::string& address, const std::string& raw);
    // The change notification: dirty flag, title and snapshot. `sheet` is the
    // changed sheet, or nothing when the list of sheets changed.
    void mark_dirty(std::optional<std::size_t> sheet = std::nullopt);
    void update_title(const std::string& name, bool dirty);
    void set_status(const QString& text);
    void focus_grid();
    // Stores what an open cell editor holds, so that a command (a save, the
    // question before discarding) sees the text the user typed last.
    void finish_editing();
    // Runs a command; an error becomes the view's error box.
    bool run(const std::function<bool()>& command);

    // Files.
    bool write_to(const std::filesystem::path& destination);
    // Reads any file the module opens; nothing when a conversion was cancelled.
    std::optional<WorkbookModel> read_file(const std::filesystem::path& path, std::string& note);
    // The status after an XLSX save whose writer had to change sheet titles.
    QString renamed_titles_note() const;

    WorkbookModel workbook_;
    // Each sheet as the last snapshot saw it, shared with the writer thread
    // that encodes the snapshot: a sheet is copied again only once changed.
    std::vector<std::shared_ptr<const SheetModel>> frozen_;
    DocumentSession session_;
    QLineEdit* address_box_ = nullptr;
    QLineEdit* formula_box_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* summary_ = nullptr;
    std::vector<QPushButton*> buttons_;
    bool rebuilding_ = false;
};

}  // namespace kestrova::sheets

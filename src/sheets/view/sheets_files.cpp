// The Sheets view's file workflows: new, open, save, save as, CSV export,
// the question before discarding changes, and recovery.

#include <QLabel>

#include <exception>

#include <fmt/format.h>

#include "core/format_registry.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/text.h"
#include "ooxml/xlsx_writer.h"
#include "save_policy/errors.h"
#include "save_policy/save_policy.h"
#include "sheets/files/workbook_open.h"
#include "sheets/model/csv_import.h"
#include "sheets/view/sheet_grid.h"
#include "sheets/view/sheets_frame.h"
#include "sheets/view/texts.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace kestrova::sheets {

namespace {

namespace fs = std::filesystem;

// Builds the QString from the view's exact byte count, so a string_view that isn't null-terminated
// converts without reading past its end.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Fills a view_texts pattern at runtime; a pattern whose placeholders don't match the arguments
// throws fmt::format_error. For example qformat(SHEETS, 3) gives "3 sheets".
template <class... Args>
QString qformat(std::string_view pattern, Args&&... args) {
    return QString::fromStdString(fmt::format(fmt::runtime(pattern), std::forward<Args>(args)...));
}

QString path_text(const fs::path& path) { return QString::fromStdString(path.string()); }

// Where a save dialog starts: beside the workbook's file, under its name
// with the dialog's extension.
QString initial_save_path(const std::optional<fs::path>& current, const std::string& title, const char* suffix) {
    // A current file /work/q3.xlsx with suffix ".csv" gives /work/q3.csv; with no file, a title
    // "Budget" gives "Budget.csv".
    if (current) return path_text(current->parent_path() / (current->stem().string() + suffix));
    return QString::fromStdString(title + suffix);
}

}  // namespace

// Returns true when the caller may drop the workbook. The open editor is stored first so that text
// still being typed counts as a change. Yes returns save()'s result, so a cancelled Save As or a
// failed write keeps the workbook.
bool SheetsFrame::confirm_discard() {
    finish_editing();
    if (!session_.dirty()) return true;
    switch (ask_yes_no_cancel(this, message_title(), qtext(view_texts::SAVE_CHANGES))) {
        case Answer::Cancel:
            return false;
        case Answer::No:
            return true;
        case Answer::Yes:
            return save();
    }
    // Any value outside the three answers keeps the workbook.
    return false;
}

// Follows the same order as open_workbook. The grids go first because they refer to workbook_, the
// frozen copies go so no snapshot is built from the old sheets, and the session resets before
// rebuild_tabs has it report the title.
bool SheetsFrame::new_workbook() {
    if (!confirm_discard()) return false;
    clear_tabs();
    workbook_ = WorkbookModel();
    frozen_.clear();
    session_.start_new();
    rebuild_tabs();
    focus_grid();
    return true;
}

// The direct path returns what open_workbook_file read and lets its exceptions reach the caller.
// The conversion path returns nothing when the busy dialog was cancelled or the worker left no
// result, and then leaves note untouched.
std::optional<WorkbookModel> SheetsFrame::read_file(const fs::path& path, std::string& note) {
    if (!opens_through_conversion(path)) {
        OpenedWorkbook opened = open_workbook_file(path);
        note = std::move(opened.note);
        return std::move(opened.workbook);
    }
    // LibreOffice runs behind the busy dialog; the window stays painted and
    // the conversion can be cancelled. Snapshots wait meanwhile.
    TimersSuspended held({this});
    platform::CancelToken cancel;
    std::optional<OpenedWorkbook> opened;
    BusyRequest request;
    request.title = message_title();
    request.text = qformat(view_texts::CONVERTING, path.filename().string());
    // The token lives in this frame for the whole run_busy call; the dialog's Cancel and the
    // converting worker share it.
    request.cancel = [&cancel] { cancel.cancel(); };
    if (run_busy(this, request, [&] { opened = open_workbook_file(path, &cancel); }) == BusyOutcome::Cancelled ||
        !opened) {
        return std::nullopt;
    }
    note = std::move(opened->note);
    return std::move(opened->workbook);
}

// The discard question comes before the file dialog, so answering Cancel shows no dialog. A path
// given by the caller, as from open_file, skips the dialog.
bool SheetsFrame::open_workbook(const std::optional<fs::path>& path) {
    if (!confirm_discard()) return false;
    fs::path chosen;
    if (path) {
        chosen = *path;
    } else {
        FileRequest request;
        request.title = qtext(view_texts::OPEN_TITLE);
        request.types = {{QStringLiteral("Kestrova workbook"), {QStringLiteral("*.ksheet")}},
                         {QStringLiteral("Excel/OpenDocument"),
                          {QStringLiteral("*.xlsx"), QStringLiteral("*.xls"), QStringLiteral("*.xlsm"),
                           QStringLiteral("*.xlsb"), QStringLiteral("*.ods"), QStringLiteral("*.ots")}},
                         {QStringLiteral("Data files"),
                          {QStringLiteral("*.csv"), QStringLiteral("*.tsv"), QStringLiteral("*.dif"),
                           QStringLiteral("*.dbf")}},
                         {QStringLiteral("Legacy/other spreadsheets"),
                          {QStringLiteral("*.numbers"), QStringLiteral("*.123"), QStringLiteral("*.wk1"),
                           QStringLiteral("*.wk3"), QStringLiteral("*.wk4")}},
                         {QStringLiteral("All files"), {QStringLiteral("*.*")}}};
        // The dialog starts in the current file's folder when there is one.
        if (session_.current_path()) request.initial_path = path_text(session_.current_path()->parent_path());
        const std::optional<QString> answer = choose_open_file(this, request);
        if (!answer) return false;
        chosen = fs::path(answer->toStdString());
    }
    std::string note;
    std::optional<WorkbookModel> opened;
    // The current workbook is replaced only after a successful read, so a failure or a cancelled
    // conversion leaves it, its tabs and its dirty flag as they were.
    try {
        opened = read_file(chosen, note);
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(), qformat(view_texts::OPEN_FAILED, error.what()));
        return false;
    }
    if (!opened) return false;
    clear_tabs();
    workbook_ = std::move(*opened);
    frozen_.clear();
    // The session learns the new path before rebuild_tabs, which ends with the session reporting
    // the title; on_title_changed builds that title from current_path.
    session_.opened(chosen);
    rebuild_tabs();
    // The note is set after rebuild_tabs because selecting a tab writes the cell address into the
    // status line and would overwrite it.
    if (!note.empty()) set_status(QString::fromStdString(note));
    focus_grid();
    return true;
}

bool SheetsFrame::save() {
    finish_editing();
    // A protected import is never written back in place. Yes goes to Save As; No, or an error in
    // the question, returns false, so confirm_discard also keeps the workbook.
    if (session_.protected_import_source()) {
        bool copy = false;
        try {
            copy = ask_yes_no(this, qtext(view_texts::PROTECTED_TITLE), qtext(view_texts::PROTECTED_QUESTION));
        } catch (const std::exception&) {
            return false;
        }
        return copy ? save_as() : false;
    }
    // A workbook that was never saved has no path and goes through Save As.
    if (!session_.current_path()) return save_as();
    return write_to(*session_.current_path());
}

bool SheetsFrame::save_as() {
    finish_editing();
    FileRequest request;
    request.title = qtext(view_texts::SAVE_AS_TITLE);
    request.types = {{QStringLiteral("Kestrova workbook"), {QStringLiteral("*.ksheet")}},
                     {QStringLiteral("Excel workbook"), {QStringLiteral("*.xlsx")}},
                     {QStringLiteral("CSV active sheet"), {QStringLiteral("*.csv")}}};
    request.default_suffix = QStringLiteral(".ksheet");
    request.initial_path = initial_save_path(session_.current_path(), workbook_.title, ".ksheet");
    const std::optional<QString> answer = choose_save_file(this, request);
    if (!answer) return false;
    return write_to(fs::path(answer->toStdString()));
}

bool SheetsFrame::export_csv() {
    finish_editing();
    FileRequest request;
    request.title = qtext(view_texts::EXPORT_TITLE);
    request.types = {{QStringLiteral("CSV"), {QStringLiteral("*.csv")}}};
    // The .csv default suffix sends an unsuffixed name to write_to's export branch; the format
    // still follows whatever suffix the destination ends with.
    request.default_suffix = QStringLiteral(".csv");
    request.initial_path = initial_save_path(session_.current_path(), workbook_.title, ".csv");
    const std::optional<QString> answer = choose_save_file(this, request);
    if (!answer) return false;
    return write_to(fs::path(answer->toStdString()));
}

// Compares the titles the XLSX writer uses with each sheet name cut to MAX_SHEET_NAME, so a cut
// alone isn't reported. The first three differences are listed and the rest counted: five renamed
// sheets give three pairs followed by " and 2 more".
QString SheetsFrame::renamed_titles_note() const {
    const std::vector<std::string> titles = ooxml::xlsx_sheet_titles(workbook_);
    std::string changes;
    std::size_t count = 0;
    // The loop stops at the shorter of the two lists.
    for (std::size_t i = 0; i < titles.size() && i < workbook_.sheets().size(); ++i) {
        const std::string kept = first_characters(workbook_.sheet(i).name, MAX_SHEET_NAME);
        if (titles[i] == kept) continue;
        if (++count <= 3) {
            if (!changes.empty()) changes += ", ";
            changes += "\"" + kept + "\" → \"" + titles[i] + "\"";
        }
    }
    // An empty note tells write_to to show the plain Saved text.
    if (count == 0) return {};
    if (count > 3) changes += fmt::format(" and {} more", count - 3);
    return QString::fromStdString(changes);
}

// Lowercasing makes "Data.CSV" a CSV. Any suffix other than .csv or .xlsx, .ksheet included,
// writes the workbook as pretty-printed JSON of to_dict().
bool SheetsFrame::write_to(const fs::path& destination) {
    // The format is the file's that is written: a link's target, not its name.
    const std::string suffix = text::ascii_lower(path_suffix(canonical_path(destination)));
    const bool csv = suffix == ".csv";
    const bool xlsx = suffix == ".xlsx";
    // The sheet is fixed before the write, so the CSV holds the sheet that was shown when the
    // command started.
    const std::size_t active = active_index();
    fs::path written;
    try {
        // The CSV size limit applies only to CSV; every other format is checked against the
        // workbook limit.
        written = session_.write(
            destination,
            [&]() -> std::string {
                if (csv) return sheet_to_csv(workbook_.sheet(active));
                if (xlsx) return ooxml::xlsx_bytes(workbook_);
                return json_dumps_pretty(json::Value(workbook_.to_dict()));
            },
            csv ? DELIMITED_FILE_LIMIT : WORKBOOK_FILE_LIMIT, true);
    } catch (const SavePolicyError& error) {
        // A save-policy refusal is caught before std::exception, so it shows its own message as a
        // warning instead of the generic failure text.
        show_message(MessageKind::Warning, this, message_title(), QString::fromUtf8(error.what()));
        return false;
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(), qformat(view_texts::SAVE_FAILED, error.what()));
        return false;
    }
    const std::string name = written.filename().string();
    if (csv) {
        // An export: the workbook's file, its changes and its snapshot stay as they were.
        set_status(qformat(view_texts::EXPORTED, name));
        return true;
    }
    // Only a workbook save records the written path with the session; an XLSX save also checks
    // whether the writer changed sheet titles.
    session_.saved(written);
    const QString renamed = xlsx ? renamed_titles_note() : QString();
    set_status(renamed.isEmpty() ? qformat(view_texts::SAVED, name)
                                 : qformat(view_texts::TITLES_CHANGED, name, renamed.toStdString()));
    return true;
}

void SheetsFrame::recover_record(const RecoveryRecord& record) {
    // Records of another module are ignored, and so is the record when the user keeps the current
    // workbook.
    if (record.module != module_name() || !confirm_discard()) return;
    // A payload the reader refuses goes to the shell, which keeps the snapshot.
    WorkbookModel recovered = WorkbookModel::from_dict(json::Value(record.payload));
    // Decoding before anything is torn down means a refused payload leaves the current workbook
    // and its tabs in place; the session is then told before rebuild_tabs, so the reported title
    // matches the recovered state.
    clear_tabs();
    workbook_ = std::move(recovered);
    frozen_.clear();
    session_.recovered(record);
    rebuild_tabs();
    focus_grid();
}

}  // namespace kestrova::sheets

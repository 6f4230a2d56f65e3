// The Sheets view's file workflows: open by extension, save and save as
// under the save policy, CSV export, recovery snapshots and recovery.

#include <QLabel>

#include <fstream>

#include "compatibility/libreoffice_conversion.h"
#include "core/uuid.h"
#include "ooxml/xlsx_reader.h"
#include "ooxml/xlsx_writer.h"
#include "sheets_fixture.h"

namespace kestrova::sheets {
namespace {

// Folder of fixture workbooks, taken from the KESTROVA_PEER_DATA build definition.
const fs::path PEERS = KESTROVA_PEER_DATA;

// Turns a path into the QString form the tests put into `paths` before a call that shows a file
// dialog.
QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Formulas in the imported file are evaluated on open (A3 shows 84, D3 shows #DIV/0!). The freshly
// opened workbook is not dirty. QTRY_VERIFY waits for layout before checking that the status label
// is wide enough for its text.
TEST_F(SheetsViewTest, ALibreOfficeWorkbookOpensIntoTheGridWithTheFocusThere) {
    ASSERT_TRUE(frame->open_workbook(PEERS / "peers.lo.xlsx"));
    EXPECT_EQ(title(), "Sheets — peers.lo.xlsx");
    EXPECT_FALSE(dirty());
    EXPECT_EQ(recent_changes, 1);
    EXPECT_EQ(shown_at("B1"), "42");
    EXPECT_EQ(shown_at("A3"), "84");
    EXPECT_EQ(shown_at("D3"), "#DIV/0!");
    EXPECT_EQ(frame->status_text(), "A1: Text");
    QTRY_VERIFY(frame->status_label()->width() >= frame->status_label()->sizeHint().width());
    EXPECT_EQ(focus(), grid());
    // Typing goes straight into the grid.
    type("1");
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(grid()->sheet().raw("A1"), "1");
}

// Because A1 holds unsaved text, open asks the save question before the file dialog, and the No
// answer lets it go on. The chosen file has a non-array sheet list. Its loader message is appended
// to the generic failure text, and the edited workbook stays shown. The five filters are compared
// in dialog order.
TEST_F(SheetsViewTest, OpenOffersTheFiveFiltersAndAFailureKeepsTheWorkbook) {
    enter("A1", "kept");
    three_way = {Answer::No};
    paths = {q(write("broken.ksheet", "{\"sheets\": 3}"))};
    EXPECT_FALSE(frame->open_workbook());
    ASSERT_EQ(requests.size(), 1u);
    std::vector<QString> filters;
    for (const FileType& type : requests[0].types) filters.push_back(type.name + " " + type.patterns.join(' '));
    EXPECT_EQ(filters, (std::vector<QString>{"Kestrova workbook *.ksheet",
                                             "Excel/OpenDocument *.xlsx *.xls *.xlsm *.xlsb *.ods *.ots",
                                             "Data files *.csv *.tsv *.dif *.dbf",
                                             "Legacy/other spreadsheets *.numbers *.123 *.wk1 *.wk3 *.wk4",
                                             "All files *.*"}));
    EXPECT_EQ(asked.front(), "Kestrova Sheets | Save workbook changes?");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Could not open workbook.\n\nInvalid workbook sheet list.");
    EXPECT_EQ(grid()->sheet().raw("A1"), "kept");
    // Cancelling the question keeps everything and opens nothing.
    three_way = {Answer::Cancel};
    EXPECT_FALSE(frame->open_workbook(PEERS / "peers.lo.xlsx"));
    EXPECT_EQ(grid()->sheet().raw("A1"), "kept");
}

// The title keeps the full 40-character file stem, but the only sheet's name is cut to the
// 31-character limit. B2 computes 1 × 2 = 2. A CSV opens as an import, so the session records a
// protected source.
TEST_F(SheetsViewTest, ACsvNamesItsSheetAndAnUnknownFileCountsAsImported) {
    const std::string long_name(40, 'n');
    ASSERT_TRUE(frame->open_workbook(write(long_name + ".csv", "a,b\r\n1,=A2*2\r\n")));
    EXPECT_EQ(frame->workbook().title, long_name);
    EXPECT_EQ(tab_names(), std::vector<QString>{QString(31, QLatin1Char('n'))});
    EXPECT_EQ(shown_at("B2"), "2");
    EXPECT_TRUE(frame->session().protected_import_source().has_value());

    // A file with an unknown extension but native content still loads as a workbook, yet the
    // session treats it as imported.
    WorkbookModel book;
    book.sheet(0).set("C3", "native");
    write_workbook(dir_ / "book.data", book);
    ASSERT_TRUE(frame->open_workbook(dir_ / "book.data"));
    EXPECT_EQ(grid()->sheet().raw("C3"), "native");
    EXPECT_TRUE(frame->session().protected_import_source().has_value());
}

// flush_pending writes the pending recovery snapshot at once. Its payload is the workbook's
// to_dict form, tagged with the module and the session's recovery identifier.
TEST_F(SheetsViewTest, AnEditLeavesASnapshotThatASaveRemoves) {
    enter("B2", "5");
    frame->flush_pending();
    const auto before = snapshots();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].module, "Sheets");
    EXPECT_EQ(before[0].recovery_id, frame->session().recovery_id());
    EXPECT_EQ(WorkbookModel::from_dict(json::Value(before[0].payload)).sheet(0).raw("B2"), "5");
    // Later changes reach the snapshot too: cells, names and new sheets.
    enter("B2", "7");
    texts = {QStringLiteral("Renamed")};
    frame->rename_sheet();
    frame->add_sheet();
    enter("A1", "second");
    frame->flush_pending();
    const WorkbookModel recovered = WorkbookModel::from_dict(json::Value(snapshots().at(0).payload));
    EXPECT_EQ(recovered.sheet(0).raw("B2"), "7");
    EXPECT_EQ(recovered.sheet(0).name, "Renamed");
    EXPECT_EQ(recovered.sheet(1).raw("A1"), "second");

    // The answer "b" has no extension, so the default suffix gives b.ksheet. A successful save
    // deletes the snapshot.
    paths = {q(dir_ / "b")};
    ASSERT_TRUE(frame->save());
    EXPECT_EQ(requests.back().default_suffix, ".ksheet");
    EXPECT_TRUE(snapshots().empty());
    EXPECT_EQ(read_workbook(dir_ / "b.ksheet").sheet(0).raw("B2"), "7");
    EXPECT_EQ(title(), "Sheets — b.ksheet");
    EXPECT_FALSE(dirty());
    EXPECT_EQ(frame->status_text(), "Saved b.ksheet");
    // A native file saves in place without a dialog.
    enter("B3", "6");
    ASSERT_TRUE(frame->save());
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(read_workbook(dir_ / "b.ksheet").sheet(1).raw("B3"), "6");
}

// a.xlsx is written by the XLSX writer, and its bytes are kept so the file can be checked as
// untouched after the refused saves.
TEST_F(SheetsViewTest, AnImportedOriginalIsNeverOverwritten) {
    WorkbookModel book;
    book.sheet(0).set("A1", "1");
    ooxml::write_xlsx(dir_ / "a.xlsx", book);
    const std::string original = slurp(dir_ / "a.xlsx");
    ASSERT_TRUE(frame->open_workbook(dir_ / "a.xlsx"));
    enter("A2", "2");

    // Save asks; No writes nothing.
    EXPECT_FALSE(frame->save());
    EXPECT_EQ(asked.back().section(" | ", 0, 0), "Original File Protected");
    EXPECT_TRUE(asked.back().endsWith("Save a new copy instead?"));
    // Yes leads to Save As, which refuses the original itself.
    yes_no = {true};
    paths = {q(dir_ / "a.xlsx")};
    EXPECT_FALSE(frame->save());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, MessageKind::Warning);
    EXPECT_EQ(shown.back().text,
              "The original imported file is protected. Choose a different filename or folder so Kestrova can save a new copy.");
    EXPECT_EQ(slurp(dir_ / "a.xlsx"), original);
    EXPECT_TRUE(dirty());

    // A new .ksheet clears the protection; an .xlsx is protected again.
    paths = {q(dir_ / "b.ksheet")};
    ASSERT_TRUE(frame->save_as());
    EXPECT_FALSE(frame->session().protected_import_source().has_value());
    paths = {q(dir_ / "b.xlsx")};
    ASSERT_TRUE(frame->save_as());
    EXPECT_EQ(ooxml::import_xlsx(dir_ / "b.xlsx").sheet(0).raw("A2"), "2");
    // Saving as b.xlsx protects that file in turn, so the next plain save asks exactly one more
    // question.
    const std::size_t questions = asked.size();
    EXPECT_FALSE(frame->save());
    EXPECT_EQ(asked.size(), questions + 1);
    EXPECT_EQ(asked.back().section(" | ", 0, 0), "Original File Protected");
}

// The added sheet is active, so only its content is exported, as raw text; the formula stays
// "=1+1". The window title, current path and recent_changes counter do not change.
TEST_F(SheetsViewTest, CsvExportWritesTheActiveSheetAndChangesNothingElse) {
    frame->add_sheet();
    enter("C3", "=1+1");
    const auto title_before = titles.back();
    paths = {q(dir_ / "out")};
    ASSERT_TRUE(frame->export_csv());
    EXPECT_EQ(requests.back().default_suffix, ".csv");
    EXPECT_EQ(slurp(dir_ / "out.csv"), "\xEF\xBB\xBF,,\r\n,,\r\n,,=1+1\r\n");
    EXPECT_EQ(frame->status_text(), "Exported out.csv; workbook source unchanged");
    EXPECT_EQ(titles.back(), title_before);
    EXPECT_FALSE(frame->session().current_path().has_value());
    EXPECT_EQ(recent_changes, 0);
    // Choosing .csv in Save As is the same export.
    paths = {q(dir_ / "as.csv")};
    ASSERT_TRUE(frame->save_as());
    EXPECT_EQ(slurp(dir_ / "as.csv"), slurp(dir_ / "out.csv"));
    EXPECT_TRUE(dirty());
    frame->flush_pending();
    EXPECT_EQ(snapshots().size(), 1u);
}

TEST_F(SheetsViewTest, ALinkedDestinationIsWrittenInItsTargetsFormat) {
    // A link named .csv that leads to a workbook: the workbook is saved as
    // a workbook, never overwritten with one sheet's CSV.
    enter("A1", "7");
    {
        std::ofstream(dir_ / "book.ksheet") << "old";
    }
    // save_as goes by the link target's extension, and the session's current path becomes the
    // canonical target rather than the link.
    fs::create_symlink(dir_ / "book.ksheet", dir_ / "link.csv");
    paths = {q(dir_ / "link.csv")};
    ASSERT_TRUE(frame->save_as());
    EXPECT_EQ(read_workbook(dir_ / "book.ksheet").sheet(0).raw("A1"), "7");
    EXPECT_EQ(frame->session().current_path(), fs::canonical(dir_ / "book.ksheet"));
}

// Each rename applies to the active sheet. The first "Q1/Q2" names Sheet1, and after add_sheet the
// second name goes to the new sheet. In XLSX, "/" becomes "_". "q1_q2" then matches "Q1_Q2" apart
// from case, so it gets " (2)". The status lists each change.
TEST_F(SheetsViewTest, TheStatusTellsWhenXlsxRenamedSheetTitles) {
    texts = {QStringLiteral("Q1/Q2")};
    frame->rename_sheet();
    frame->add_sheet();
    texts = {QStringLiteral("q1/q2")};
    frame->rename_sheet();
    paths = {q(dir_ / "titles.xlsx")};
    ASSERT_TRUE(frame->save_as());
    EXPECT_EQ(frame->status_text(),
              "Saved titles.xlsx; sheet titles changed to fit XLSX: \"Q1/Q2\" → \"Q1_Q2\", \"q1/q2\" → \"q1_q2 (2)\"");
    // The workbook keeps its own names.
    EXPECT_EQ(frame->workbook().sheet(0).name, "Q1/Q2");
    // "Plain" and "Other" need no change for XLSX, so the status carries no rename list.
    paths = {q(dir_ / "plain.xlsx")};
    texts = {QStringLiteral("Plain")};
    frame->rename_sheet();
    frame->tabs()->setCurrentIndex(0);
    texts = {QStringLiteral("Other")};
    frame->rename_sheet();
    ASSERT_TRUE(frame->save_as());
    EXPECT_EQ(frame->status_text(), "Saved plain.xlsx");
}

// The two queued paths answer the two save_as calls in order. Neither writes anything, so the
// workbook stays dirty and has no current path.
TEST_F(SheetsViewTest, SaveFailuresWarnOrReportAndChangeNothing) {
    enter("A1", "1");
    fs::create_directories(dir_ / "folder.ksheet");
    paths = {q(dir_ / "folder.ksheet"), q(dir_ / "data.ods")};
    EXPECT_FALSE(frame->save_as());
    EXPECT_EQ(shown.back().kind, MessageKind::Warning);
    EXPECT_EQ(shown.back().text, "The selected destination is a folder, not a file.");
    EXPECT_FALSE(frame->save_as());
    EXPECT_EQ(shown.back().text,
              ".ods is import-only in Kestrova Sheets. Choose a Kestrova-native or supported export format instead.");
    EXPECT_TRUE(dirty());
    EXPECT_FALSE(frame->session().current_path().has_value());
}

// Cancel at the first question keeps both sheets. The queued No then lets the second call discard
// them. The new workbook gets a fresh recovery identifier, no snapshot, a clean state and grid
// focus.
TEST_F(SheetsViewTest, NewAsksFirstAndStartsClean) {
    enter("A1", "1");
    frame->add_sheet();
    const std::string old_id = frame->session().recovery_id();
    three_way = {Answer::Cancel, Answer::No};
    EXPECT_FALSE(frame->new_workbook());
    EXPECT_EQ(frame->workbook().sheets().size(), 2u);
    EXPECT_TRUE(frame->new_workbook());
    EXPECT_EQ(tab_names(), std::vector<QString>{"Sheet1"});
    EXPECT_EQ(frame->summary_label()->text(), "1 sheet");
    EXPECT_NE(frame->session().recovery_id(), old_id);
    EXPECT_FALSE(dirty());
    EXPECT_TRUE(snapshots().empty());
    EXPECT_EQ(focus(), grid());
    // Ctrl+N reaches the view.
    enter("A1", "2");
    three_way = {Answer::No};
    QTest::keyClick(focus(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(grid()->sheet().raw("A1"), "");
}

// The session takes the record's identifier, and the payload is evaluated (2 × 21 shows 42). The
// result is dirty, because it was never saved. The window title comes from the original path's
// file name, and the session reports a protected import source.
TEST_F(SheetsViewTest, ARecoveredSnapshotIsAnUnsavedWorkbookUnderItsIdentifier) {
    WorkbookModel book;
    book.title = "Budget";
    book.sheet(0).set("A1", "=2*21");
    book.add_sheet(SheetModel("Second"));
    RecoveryRecord record;
    record.recovery_id = new_uuid();
    record.module = "Sheets";
    record.title = "Budget";
    record.original_path = (dir_ / "budget.xlsx").string();
    record.saved_at = "2025-01-02T03:04:05";
    record.payload = book.to_dict();
    frame->recover_record(record);
    EXPECT_EQ(frame->session().recovery_id(), record.recovery_id);
    EXPECT_EQ(tab_names(), (std::vector<QString>{"Sheet1", "Second"}));
    EXPECT_EQ(shown_at("A1"), "42");
    EXPECT_TRUE(dirty());
    EXPECT_EQ(title(), "Sheets — budget.xlsx");
    EXPECT_TRUE(frame->session().protected_import_source().has_value());
    // Another module's record, or a damaged payload, changes nothing here.
    record.module = "Writer";
    frame->recover_record(record);
    record.module = "Sheets";
    record.payload = json::Object{{"sheets", json::Value(3)}};
    three_way = {Answer::No};
    EXPECT_ANY_THROW(frame->recover_record(record));
    EXPECT_EQ(shown_at("A1"), "42");
}

// While timers are suspended, even processing events writes no snapshot. After resume, the pending
// write happens, and QTRY_COMPARE waits for it. After stop_timers, flush_pending writes nothing
// more, so the stored snapshot still lacks A2.
TEST_F(SheetsViewTest, SnapshotsWaitWhileTimersAreHeldAndStopForGood) {
    frame->suspend_timers();
    enter("A1", "1");
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->session().snapshot_writes(), 0u);
    frame->resume_timers();
    QTRY_COMPARE(frame->session().snapshot_writes(), 1u);
    frame->stop_timers();
    enter("A2", "2");
    frame->flush_pending();
    EXPECT_EQ(frame->session().snapshot_writes(), 1u);
    EXPECT_EQ(WorkbookModel::from_dict(json::Value(snapshots().at(0).payload)).sheet(0).raw("A2"), "");
}

}  // namespace
}  // namespace kestrova::sheets

namespace kestrova::sheets {
namespace {

// Ctrl+S commits the open editor before saving. The first save asks for a path, which is answered
// with typed.ksheet, and the editor closes.
TEST_F(SheetsViewTest, CommandsStoreWhatIsStillInTheCellEditor) {
    // Ctrl+S while typing saves the typed text.
    grid()->setFocus();
    type("12");
    ASSERT_TRUE(grid()->editing());
    paths = {q(dir_ / "typed.ksheet")};
    QTest::keyClick(focus(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read_workbook(dir_ / "typed.ksheet").sheet(0).raw("A1"), "12");
    EXPECT_FALSE(grid()->editing());
    // Ctrl+N while typing asks about the typed text.
    type("13");
    three_way = {Answer::Cancel};
    QTest::keyClick(focus(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(asked.back(), "Kestrova Sheets | Save workbook changes?");
    EXPECT_EQ(grid()->sheet().raw("A1"), "13");
}

}  // namespace
}  // namespace kestrova::sheets

namespace kestrova::sheets {
namespace {

// The busy handler records each request and runs the work on the spot, so the conversion finishes
// inside open_workbook. The request offers a cancel callback. The workbook title is the file stem,
// and the source counts as a protected import.
TEST_F(SheetsViewTest, AForeignWorkbookConvertsBehindTheBusyDialog) {
    if (!find_libreoffice()) GTEST_SKIP() << "LibreOffice is installed by scripts/setup";
    std::vector<BusyRequest> busy;
    set_busy_handler([&busy](QWidget*, const BusyRequest& request, const std::function<void()>& work) {
        busy.push_back(request);
        work();
        return BusyOutcome::Finished;
    });
    ASSERT_TRUE(frame->open_workbook(PEERS / "peers.lo.ods")) << last_message().toStdString();
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].title, "Kestrova Sheets");
    EXPECT_EQ(busy[0].text, "Converting peers.lo.ods with LibreOffice…");
    EXPECT_TRUE(static_cast<bool>(busy[0].cancel));
    EXPECT_EQ(frame->workbook().title, "peers.lo");
    EXPECT_EQ(shown_at("B1"), "42");
    EXPECT_FALSE(frame->status_text().isEmpty());
    EXPECT_EQ(title(), "Sheets — peers.lo.ods");
    EXPECT_TRUE(frame->session().protected_import_source().has_value());
    // A cancelled conversion opens nothing and says nothing.
    set_busy_handler([](QWidget*, const BusyRequest&, const std::function<void()>&) { return BusyOutcome::Cancelled; });
    EXPECT_FALSE(frame->open_workbook(PEERS / "peers.ss.xls"));
    EXPECT_EQ(title(), "Sheets — peers.lo.ods");
}

}  // namespace
}  // namespace kestrova::sheets

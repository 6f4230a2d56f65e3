// The grid, the formula bar and the sheet commands, driven with keys and
// the mouse as a user drives them.

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "sheets_fixture.h"

namespace kestrova::sheets {
namespace {

// Ribbon labels are compared in order. The grid's header sizes are checked: 48 for the row header,
// 92 for a default column, and 45 as the minimum section. Its extent is 52 columns (index 51 is
// "AZ") and 200 rows (index 199 is "200").
TEST_F(SheetsViewTest, TheViewIsLaidOutAsTheModuleLooks) {
    std::vector<QString> labels;
    for (QPushButton* button : frame->ribbon_buttons()) labels.push_back(button->text());
    EXPECT_EQ(labels, (std::vector<QString>{"New", "Open", "Save", "Save As", "Add Sheet", "Rename", "Delete Sheet",
                                            "Recalculate", "Export CSV"}));
    EXPECT_EQ(tab_names(), std::vector<QString>{"Sheet1"});
    EXPECT_EQ(frame->summary_label()->text(), "1 sheet");
    EXPECT_EQ(frame->address_box()->text(), "A1");
    EXPECT_EQ(title(), "Sheets — Untitled Workbook");
    EXPECT_EQ(grid()->verticalHeader()->width(), 48);
    EXPECT_EQ(grid()->columnWidth(0), 92);
    EXPECT_EQ(grid()->horizontalHeader()->minimumSectionSize(), 45);
    EXPECT_EQ(grid()->model()->headerData(51, Qt::Horizontal).toString(), "AZ");
    EXPECT_EQ(grid()->model()->headerData(199, Qt::Vertical).toString(), "200");
    // Every control can be announced.
    for (QWidget* control : frame->findChildren<QWidget*>()) {
        if (qobject_cast<QPushButton*>(control) || qobject_cast<QLineEdit*>(control) ||
            qobject_cast<QAbstractItemView*>(control)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
}

// C2 evaluates from B2: 5 × 2 = 10. The formula box shows the raw text, while the status shows the
// value.
TEST_F(SheetsViewTest, TypedValuesAndFormulasShowTheirValues) {
    enter("B2", "5");
    enter("C2", "=B2*2");
    EXPECT_EQ(shown_at("B2"), "5");
    EXPECT_EQ(shown_at("C2"), "10");
    // Enter commits and keeps the cell, so the status tells what it now holds.
    EXPECT_EQ(frame->status_text(), "C2: 10");
    EXPECT_EQ(frame->formula_box()->text(), "=B2*2");
    EXPECT_TRUE(dirty());
    EXPECT_EQ(grid(), focus());
}

// Right moves A1 to B1, Down moves to B2, and Tab outside the editor moves right to C2. Ctrl+Home
// returns to A1. The address box follows the current cell.
TEST_F(SheetsViewTest, TheKeyboardMovesTheCurrentCellAndEditsIt) {
    grid()->setFocus();
    const auto at = [this] { return grid()->active_address(); };
    QTest::keyClick(grid(), Qt::Key_Right);
    EXPECT_EQ(at(), "B1");
    QTest::keyClick(grid(), Qt::Key_Down);
    EXPECT_EQ(at(), "B2");
    QTest::keyClick(grid(), Qt::Key_Tab);
    EXPECT_EQ(at(), "C2");
    EXPECT_EQ(frame->address_box()->text(), "C2");
    QTest::keyClick(grid(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(at(), "A1");

    // Enter edits the current cell even with the pointer resting on another.
    enter("C2", "7");
    // index(5, 5) is F6, so the pointer rests away from C2. The editor must still open over C2
    // with its stored text.
    const QRect other = grid()->visualRect(grid()->model()->index(5, 5));
    QTest::mouseMove(grid()->viewport(), other.center());
    QTest::keyClick(grid(), Qt::Key_Return);
    ASSERT_TRUE(grid()->editing());
    auto* editor = qobject_cast<QLineEdit*>(focus());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "7");
    EXPECT_TRUE(grid()->visualRect(grid()->currentIndex()).contains(editor->geometry().center()));
    // Tab in the editor commits and stays on the cell.
    editor->selectAll();
    type("8");
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_FALSE(grid()->editing());
    EXPECT_EQ(at(), "C2");
    EXPECT_EQ(frame->status_text(), "C2: 8");

    // Escape cancels: nothing stored.
    QTest::keyClick(grid(), Qt::Key_F2);
    ASSERT_TRUE(grid()->editing());
    type("99");
    QTest::keyClick(focus(), Qt::Key_Escape);
    EXPECT_FALSE(grid()->editing());
    EXPECT_EQ(grid()->sheet().raw("C2"), "8");

    // Delete clears the current cell.
    QTest::keyClick(grid(), Qt::Key_Delete);
    EXPECT_EQ(grid()->sheet().raw("C2"), "");
    EXPECT_EQ(frame->status_text(), "C2: ");

    // A click picks the cell under the pointer.
    const QRect d5 = grid()->visualRect(grid()->model()->index(4, 3));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, d5.center());
    EXPECT_EQ(at(), "D5");
}

// F2 followed by Return with nothing typed stores no empty cell and marks nothing dirty.
TEST_F(SheetsViewTest, LeavingTheEditorUnchangedIsNoChange) {
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_F2);
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_FALSE(dirty());
    EXPECT_EQ(grid()->sheet().cells().size(), 0u);
}

// Changing A1 behind the view leaves the model's cached "6" for A2. Scrolling repaints without
// evaluating. Only recalculate gives 5 × 3 = 15.
TEST_F(SheetsViewTest, PaintingShowsTheCacheAndOnlyARefreshEvaluates) {
    enter("A1", "2");
    enter("A2", "=A1*3");
    // Behind the view's back: the painted texts stay until the next refresh.
    grid()->sheet().set("A1", "5");
    EXPECT_EQ(grid()->model()->data(grid()->model()->index(1, 0)).toString(), "6");
    grid()->scrollToBottom();
    grid()->scrollToTop();
    EXPECT_EQ(shown_at("A2"), "6");
    frame->recalculate();
    EXPECT_EQ(shown_at("A2"), "15");
    EXPECT_EQ(frame->status_text(), "Workbook recalculated");
}

// typed is the text put in the address box. stored_at is the normalised address the formula should
// land at when message is empty.
struct AddressCase {
    const char* typed;
    const char* message;  // empty: accepted
    const char* stored_at;
};

// Error cases come before accepted ones. Each error case checks that the sheet is still empty and
// not dirty, and that would fail once an accepted case had stored a cell.
TEST_F(SheetsViewTest, TheFormulaBarChecksItsAddress) {
    const AddressCase cases[] = {
        {"ZZ1", "Cell ZZ1 is outside Kestrova's visible grid (AZ200).", ""},
        {"A201", "Cell A201 is outside Kestrova's visible grid (AZ200).", ""},
        {"1A", "Cell address must look like A1.", ""},
        {"A0", "Cell address must look like A1.", ""},
        {"B 2", "Cell address must look like A1.", ""},
        {" b7 ", "", "B7"},
        {"az200", "", "AZ200"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared so each case counts only its own messages.
        shown.clear();
        frame->address_box()->setText(QString::fromUtf8(c.typed));
        frame->formula_box()->setText("=1+1");
        frame->formula_box()->setFocus();
        QTest::keyClick(frame->formula_box(), Qt::Key_Return);
        if (*c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, MessageKind::Error);
            EXPECT_EQ(shown[0].title, "Kestrova Sheets");
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(grid()->sheet().cells().size(), 0u);
            EXPECT_FALSE(dirty());
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(grid()->sheet().raw(c.stored_at), "=1+1");
            EXPECT_EQ(frame->status_text(), QString::fromUtf8(c.stored_at) + ": 2");
        }
    }
}

// A new sheet takes the lowest free number and goes at the end. After "Sheet2" is deleted, the
// next add reuses that name after "Sheet3". Each add makes the new sheet active (index 2 here).
// Deleting asks for confirmation, naming the sheet.
TEST_F(SheetsViewTest, SheetsAreAddedDeletedAndNamedAgain) {
    frame->add_sheet();
    frame->add_sheet();
    EXPECT_EQ(tab_names(), (std::vector<QString>{"Sheet1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(frame->summary_label()->text(), "3 sheets");
    EXPECT_EQ(frame->active_index(), 2u);
    frame->tabs()->setCurrentIndex(1);
    yes_no = {true};
    frame->delete_sheet();
    EXPECT_EQ(asked.back(), "Kestrova Sheets | Delete \"Sheet2\"?");
    EXPECT_EQ(tab_names(), (std::vector<QString>{"Sheet1", "Sheet3"}));
    frame->add_sheet();
    EXPECT_EQ(tab_names(), (std::vector<QString>{"Sheet1", "Sheet3", "Sheet2"}));
    // A No keeps the sheet.
    frame->delete_sheet();
    EXPECT_EQ(frame->workbook().sheets().size(), 3u);
}

// With one sheet left, delete shows information and asks no question.
TEST_F(SheetsViewTest, TheLastSheetIsNeverDeleted) {
    frame->delete_sheet();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Information);
    EXPECT_EQ(shown[0].text, "A workbook must keep at least one sheet.");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(frame->workbook().sheets().size(), 1u);
}

// The cases all rename sheet 0 in sequence. A blank or cancelled answer keeps the previous
// 31-character name. Trimming happens before the cut, and the cut counts characters: "Grüße " (6)
// plus 25 "y" makes 31.
TEST_F(SheetsViewTest, RenamingTrimsAndCutsTheName) {
    const struct {
        std::optional<QString> answer;
        QString name;
    } cases[] = {
        {QString(40, QLatin1Char('x')), QString(31, QLatin1Char('x'))},
        {QStringLiteral("   "), QString(31, QLatin1Char('x'))},
        {std::nullopt, QString(31, QLatin1Char('x'))},
        {QStringLiteral("  Q1 & Q2 "), QStringLiteral("Q1 & Q2")},
        {QStringLiteral("Grüße ") + QString(40, QLatin1Char('y')), QStringLiteral("Grüße ") + QString(25, QLatin1Char('y'))},
    };
    for (const auto& c : cases) {
        texts = {c.answer};
        frame->rename_sheet();
        EXPECT_EQ(QString::fromStdString(frame->workbook().sheet(0).name), c.name);
    }
    // The first question shows the dialog title, the label and the current name.
    EXPECT_TRUE(asked.front().startsWith("Rename sheet | Sheet name: | Sheet1"));
    // The tab shows an ampersand as itself.
    frame->tabs()->setCurrentIndex(0);
    texts = {QStringLiteral("A&B")};
    frame->rename_sheet();
    // The tab doubles "&" so it is shown as itself and not taken as a shortcut marker.
    EXPECT_EQ(frame->tabs()->tabBar()->tabText(0), "A&&B");
}

// Six sheets, with the fifth (index 4) renamed "Fifth". Deleting it keeps index 4 active, which
// now shows Sheet6. Deleting Sheet6, the last sheet, moves back to index 3.
TEST_F(SheetsViewTest, RebuildingTheTabsKeepsTheUserOnTheirSheet) {
    for (int i = 0; i < 5; ++i) frame->add_sheet();
    frame->tabs()->setCurrentIndex(4);
    texts = {QStringLiteral("Fifth")};
    frame->rename_sheet();
    EXPECT_EQ(frame->active_index(), 4u);
    EXPECT_EQ(frame->tabs()->tabText(4), "Fifth");
    yes_no = {true, true};
    frame->delete_sheet();
    EXPECT_EQ(frame->active_index(), 4u);
    EXPECT_EQ(frame->tabs()->tabText(4), "Sheet6");
    frame->delete_sheet();  // the last one: its neighbour before it
    EXPECT_EQ(frame->active_index(), 3u);
}

// The book starts with one sheet and grows to MAX_SHEETS - 1, which is 255. The first add in the
// view reaches 256 without a message. The second shows information and leaves the count at
// MAX_SHEETS.
TEST_F(SheetsViewTest, AddingBeyondTheLimitExplainsWhy) {
    WorkbookModel book;
    while (book.sheets().size() < MAX_SHEETS - 1) book.add_sheet(SheetModel("S"));
    write_workbook(dir_ / "full.ksheet", book);
    ASSERT_TRUE(frame->open_workbook(dir_ / "full.ksheet"));
    frame->add_sheet();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(frame->tabs()->count(), 256);
    EXPECT_EQ(frame->summary_label()->text(), "256 sheets");
    frame->add_sheet();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Information);
    EXPECT_EQ(shown[0].text, "A workbook can hold at most 256 sheets. Delete a sheet before adding another.");
    EXPECT_EQ(frame->workbook().sheets().size(), MAX_SHEETS);
}

// On open, only the first tab has a grid. Other tabs get one when first shown.
TEST_F(SheetsViewTest, AGridIsBuiltWhenItsTabIsFirstShownAndEditsItsOwnSheet) {
    WorkbookModel book;
    book.add_sheet(SheetModel("Two"));
    book.add_sheet(SheetModel("Three"));
    write_workbook(dir_ / "three.ksheet", book);
    ASSERT_TRUE(frame->open_workbook(dir_ / "three.ksheet"));
    const auto built = [this](int tab) { return frame->tabs()->widget(tab)->findChild<SheetGrid*>() != nullptr; };
    EXPECT_TRUE(built(0));
    EXPECT_FALSE(built(1));
    EXPECT_FALSE(built(2));
    // An editor left open by switching tabs commits into its own sheet.
    type("41");
    ASSERT_TRUE(grid()->editing());
    frame->tabs()->setCurrentIndex(1);
    EXPECT_EQ(frame->workbook().sheet(0).raw("A1"), "41");
    EXPECT_EQ(frame->workbook().sheet(1).raw("A1"), "");
    EXPECT_TRUE(built(1));
    EXPECT_FALSE(built(2));
}

// B starts at its stored 200. C's stored 35 is shown as 45, the header's minimum section size, and
// D keeps the default 92.
TEST_F(SheetsViewTest, StoredWidthsStartTheColumnsAndDraggedOnesStayInTheView) {
    WorkbookModel book;
    book.sheet(0).set("A1", "x");
    book.sheet(0).column_widths = {{"B", 200}, {"C", 35}};
    const fs::path file = dir_ / "widths.ksheet";
    write_workbook(file, book);
    ASSERT_TRUE(frame->open_workbook(file));
    EXPECT_EQ(grid()->columnWidth(1), 200);
    EXPECT_EQ(grid()->columnWidth(2), 45);
    EXPECT_EQ(grid()->columnWidth(3), 92);
    // Dragging B to 300 changes only the view. The model's widths stay as stored, and the workbook
    // is not dirty.
    grid()->horizontalHeader()->resizeSection(1, 300);
    EXPECT_EQ(frame->workbook().sheet(0).column_widths, (std::vector<std::pair<std::string, int>>{{"B", 200}, {"C", 35}}));
    EXPECT_FALSE(dirty());
}

}  // namespace
}  // namespace kestrova::sheets

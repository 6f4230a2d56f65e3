// The XLSX reader on packages built for each rule: cell types, dates, shared
// formulas, sheet names and the grid.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ooxml/xlsx_reader.h"
#include "ooxml/xlsx_values.h"
#include "sheets/model/errors.h"
#include "xlsx_fixture.h"
#include "support/error_of.h"

namespace kestrova::ooxml {
namespace {

using namespace kestrova_xlsx_test;

using test::error_of;

// Each case puts one cell in row 1 of a one-sheet book that has the four shared strings below. It
// checks A1's stored text and that an empty text means no cell entry at all.
TEST(XlsxReader, CellTypesBecomeTheirStoredTexts) {
    // Index 1 joins its two runs and drops the phonetic rPh guide. Index 3 holds the escape
    // _x000D_, which the cases expect back as a carriage return.
    const std::string strings =
        "<si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>rich </t></r><r><t>runs</t></r><rPh><t>guide</t></rPh></si>"
        "<si><t xml:space=\"preserve\">  spaced </t></si>"
        "<si><t>line_x000D_break</t></si>";
    struct Case {
        std::string cell;  // the inside of <row r="1">
        std::string raw;   // what A1 stores ("" for nothing)
    };
    // Numbers are not kept as written: 007 gives 7 and -2.50 gives -2.5. An exponent is spelt out,
    // with .0 added when it gives a large whole number (1e+16 gives 10000000000000000.0), while a
    // long digit string without one stays whole. A formula cell stores its formula after =, not
    // its cached value. A t="d" value that is no real date, such as 2024-02-30, is kept as
    // written.
    const std::vector<Case> cases = {
        {"<c r=\"A1\" t=\"s\"><v>0</v></c>", "plain"},
        {"<c r=\"A1\" t=\"s\"><v>1</v></c>", "rich runs"},
        {"<c r=\"A1\" t=\"s\"><v>2</v></c>", "  spaced "},
        {"<c r=\"A1\" t=\"s\"><v>3</v></c>", "line\rbreak"},
        {"<c r=\"A1\" t=\"inlineStr\"><is><t>inline &amp; text</t></is></c>", "inline & text"},
        {"<c r=\"A1\"><v>5</v></c>", "5"},
        {"<c r=\"A1\"><v>5.0</v></c>", "5.0"},
        {"<c r=\"A1\"><v>007</v></c>", "7"},
        {"<c r=\"A1\"><v>-2.50</v></c>", "-2.5"},
        {"<c r=\"A1\"><v>1E-5</v></c>", "0.00001"},
        {"<c r=\"A1\"><v>1e+16</v></c>", "10000000000000000.0"},
        {"<c r=\"A1\"><v>1.5E+20</v></c>", "150000000000000000000.0"},
        {"<c r=\"A1\"><v>0.0001</v></c>", "0.0001"},
        {"<c r=\"A1\"><v>123456789012345678901234</v></c>", "123456789012345678901234"},
        {"<c r=\"A1\" t=\"b\"><v>1</v></c>", "True"},
        {"<c r=\"A1\" t=\"b\"><v>0</v></c>", "False"},
        {"<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", "#DIV/0!"},
        {"<c r=\"A1\" t=\"e\"><v>#N/A</v></c>", "#N/A"},
        {"<c r=\"A1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>", "=\"a\"&\"b\""},
        {"<c r=\"A1\"><f>SUM(B1:B3)</f><v>6</v></c>", "=SUM(B1:B3)"},
        {"<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", "=1/0"},
        {"<c r=\"A1\" t=\"d\"><v>2024-02-29T13:05:09Z</v></c>", "2024-02-29 13:05:09"},
        {"<c r=\"A1\" t=\"d\"><v>2024-02-30</v></c>", "2024-02-30"},
        {"<c r=\"A1\" s=\"0\"/>", ""},
        {"<c r=\"A1\" t=\"s\"/>", ""},
    };
    for (const Case& c : cases) {
        const sheets::WorkbookModel book = read_sheet("<row r=\"1\">" + c.cell + "</row>", strings);
        EXPECT_EQ(book.sheets().front().raw("A1"), c.raw) << c.cell;
        EXPECT_EQ(book.sheets().front().cells().size(), c.raw.empty() ? 0u : 1u) << c.cell;
    }
}

TEST(XlsxReader, ANumberReadBackIsTheSameNumber) {
    // The display form of a float whose shortest text needs an exponent
    // would read back as text; the stored form must read as the number.
    const sheets::WorkbookModel book =
        read_sheet("<row r=\"1\"><c r=\"A1\"><v>1E-05</v></c><c r=\"B1\"><f>A1*100000</f></c>"
                   "<c r=\"C1\"><v>1E+16</v></c><c r=\"D1\"><f>C1/1000000000000000</f></c></row>");
    // 1E-05 * 100000 = 1 and 1E+16 / 1000000000000000 = 10, so B1 and D1 show these only if A1 and
    // C1 were stored in a form that reads back as the same numbers.
    const sheets::SheetModel& sheet = book.sheets().front();
    EXPECT_EQ(sheet.value("B1").display(), "1");
    EXPECT_EQ(sheet.value("D1").display(), "10");
}

// A cell's s indexes cellXfs, and that entry's numFmtId decides whether the number becomes a date,
// a time, a date and time, or stays as written.
TEST(XlsxReader, DatesFollowTheCellsNumberFormat) {
    const std::string styles =
        "<numFmts count=\"5\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"0.0 &quot;days&quot;\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"[Red]0.00;[Blue]\\-0.00\"/>"
        "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm:ss\"/>"
        "<numFmt numFmtId=\"168\" formatCode=\"#,##0_);[$EUR-407] #,##0\"/></numFmts>"
        "<cellXfs count=\"9\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/>"
        "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/><xf numFmtId=\"2\"/>"
        "<xf numFmtId=\"46\"/></cellXfs>";
    struct Case {
        int style;
        std::string value;
        bool date1904;
        std::string raw;
    };
    // Serial 59 is 1900-02-28 and 61 is 1900-03-01, so 60 stands for a day that never was. With
    // date1904 the same serial lands 1462 days later (45366 gives 2028-03-16, not 2024-03-15). A
    // value below 1 is a time only. Formats with quoted text, colour sections or a currency keep
    // the number, while [h]:mm:ss turns 1.25 into a date and time.
    const std::vector<Case> cases = {
        {1, "45366", false, "2024-03-15 00:00:00"},
        {2, "45366.5", false, "2024-03-15 12:00:00"},
        {2, "45366.999999", false, "2024-03-16 00:00:00"},
        {3, "1", false, "1900-01-01 00:00:00"},
        {3, "59", false, "1900-02-28 00:00:00"},
        {3, "61", false, "1900-03-01 00:00:00"},
        {3, "0.75", false, "18:00:00"},
        {3, "0", false, "00:00:00"},
        {3, "1", true, "1904-01-02 00:00:00"},
        {3, "45366", true, "2028-03-16 00:00:00"},
        {4, "2.5", false, "2.5"},
        {5, "3", false, "3"},
        {6, "1.25", false, "1900-01-01 06:00:00"},
        {7, "1000", false, "1000"},
        {8, "45366", false, "45366"},
        {9, "0.5", false, "12:00:00"},
        {1, "99999999", false, "99999999"},  // past the year 9999: left a number
    };
    for (const Case& c : cases) {
        // The 1900 cases write date1904="false" instead of leaving it out, so they check that the
        // attribute's value is read and not only its presence.
        const std::string pr = c.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr date1904=\"false\"/>";
        const sheets::WorkbookModel book = read_sheet(
            "<row r=\"1\"><c r=\"A1\" s=\"" + std::to_string(c.style) + "\"><v>" + c.value + "</v></c></row>", "", styles, pr);
        EXPECT_EQ(book.sheets().front().raw("A1"), c.raw) << c.style << " " << c.value;
    }
}

// Each dependent's formula is the master's, shifted by the dependent's offset from it: relative
// parts move and $-fixed ones stay. C3 is one column and two rows from B1, so A1 becomes B3, A$1
// becomes B$1 and $A1 becomes $A3. In D1's formula the quoted "A1", LOG10 and the sheet name 'My
// A1' are left alone, A:A stays and 1:1 moves to 2:2.
TEST(XlsxReader, SharedFormulasAreMovedToEachCell) {
    const sheets::WorkbookModel book = read_sheet(
        "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:C3\" si=\"0\">A1*$A$1+SUM(A$1:$A1)+Other!A1</f></c>"
        "<c r=\"D1\"><f t=\"shared\" ref=\"D1:D2\" si=\"7\">\"A1\"&amp;LOG10(A1)&amp;'My A1'!B2&amp;A:A&amp;1:1</f></c></row>"
        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/></c><c r=\"D2\"><f t=\"shared\" si=\"7\"/></c></row>"
        "<row r=\"3\"><c r=\"C3\"><f t=\"shared\" si=\"0\"/><v>4</v></c><c r=\"D3\"><f t=\"shared\" si=\"9\"/><v>8</v></c></row>");
    const sheets::SheetModel& s = book.sheets().front();
    EXPECT_EQ(s.raw("B1"), "=A1*$A$1+SUM(A$1:$A1)+Other!A1");
    EXPECT_EQ(s.raw("B2"), "=A2*$A$1+SUM(A$1:$A2)+Other!A2");
    EXPECT_EQ(s.raw("C3"), "=B3*$A$1+SUM(B$1:$A3)+Other!B3");
    EXPECT_EQ(s.raw("D2"), "=\"A1\"&LOG10(A2)&'My A1'!B3&A:A&2:2");
    // A dependent whose master is unknown keeps its cached value.
    EXPECT_EQ(s.raw("D3"), "8");
}

// The arguments are rows, then columns. XFD is the last column and 1048576 the last row, so moving
// them by one gives #REF!. With a two-row shift, Rate_2023 and ABCD1 stay as they are, so neither
// is taken for a reference.
TEST(XlsxValues, ShiftedReferencesThatLeaveTheSheetBecomeRefErrors) {
    EXPECT_EQ(xlsx::shift_formula("A1+XFD1+B1048576", 1, 1), "B2+#REF!+#REF!");
    EXPECT_EQ(xlsx::shift_formula("SUM(A1:B2)*Rate_2023*ABCD1", 2, 0), "SUM(A3:B4)*Rate_2023*ABCD1");
    EXPECT_EQ(xlsx::shift_formula("1.5E+3+A1", 0, 0), "1.5E+3+A1");
}

// The chartsheet is dropped, so four of the five sheets are kept. A 40-character name is cut to 31
// characters, the empty name becomes Sheet3 (its place among the kept sheets), and a repeated Zeta
// stays as it is.
TEST(XlsxReader, SheetsComeInWorkbookOrderWithUsableNames) {
    const std::string long_name(40, 'n');
    BookSpec book;
    book.sheets = {{"Zeta", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
                   {"Chart", "", "chartsheet"},
                   {long_name, ""},
                   {"", "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"},
                   {"Zeta", ""}};
    const sheets::WorkbookModel model = read_book(book);
    ASSERT_EQ(model.sheets().size(), 4u);
    EXPECT_EQ(model.sheets()[0].name, "Zeta");
    EXPECT_EQ(model.sheets()[1].name, long_name.substr(0, 31));
    EXPECT_EQ(model.sheets()[2].name, "Sheet3");
    EXPECT_EQ(model.sheets()[2].raw("B2"), "2");
    EXPECT_EQ(model.sheets()[3].name, "Zeta");
    EXPECT_EQ(model.title, "Imported Workbook");
    // What the reader made can be stored and loaded again.
    EXPECT_NO_THROW(sheets::WorkbookModel::from_dict(json::Value(model.to_dict())));
}

// 257 sheets are refused as a whole and 256 pass. A book with no sheets at all gives one empty
// sheet, Sheet1.
TEST(XlsxReader, WorkbookLimits) {
    BookSpec many;
    for (int i = 0; i < 257; ++i) many.sheets.push_back({"S" + std::to_string(i), ""});
    EXPECT_EQ(error_of([&] { read_book(many); }), "Invalid workbook sheet list.");
    many.sheets.pop_back();
    EXPECT_EQ(read_book(many).sheets().size(), 256u);

    const sheets::WorkbookModel empty = read_book(BookSpec{});
    ASSERT_EQ(empty.sheets().size(), 1u);
    EXPECT_EQ(empty.sheets().front().name, "Sheet1");
}

// A cell holds at most 131072 characters, as a CSV field; all cells together
// at most the 64 MiB a workbook file may hold, checked before a shared string
// is copied or a shared formula shifted into another cell.
TEST(XlsxReader, CellTextIsBoundedBeforeItIsCopied) {
    // Each é is two UTF-8 bytes, so the limit counts characters: 131072 of them (262144 bytes)
    // pass, and one more fails.
    std::string accents;
    for (int i = 0; i < 131072; ++i) accents += "\u00E9";
    const std::string at_limit = "<si><t>" + accents + "</t></si>";
    const std::string past_limit = "<si><t>" + accents + "e</t></si>";
    const std::string ref_a1 = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    EXPECT_EQ(read_sheet(ref_a1, at_limit).sheets().front().raw("A1"), accents);
    EXPECT_EQ(error_of([&] { read_sheet("<row r=\"1\"><c r=\"C1\"/><c r=\"B1\" t=\"s\"><v>0</v></c></row>", past_limit); }),
              "Worksheet S has a cell longer than 131072 characters: B1.");
    // An unused long string is no fault.
    EXPECT_NO_THROW(read_sheet(ref_a1, at_limit + past_limit));
    // With its = this master is 131074 characters, so A2 itself is refused before any cell is
    // shifted from it.
    const std::string long_formula = "1" + std::string(131071, '+') + "1";
    EXPECT_EQ(error_of([&] { read_sheet("<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\">" + long_formula + "</f></c></row>"); }),
              "Worksheet S has a cell longer than 131072 characters: A2.");
    EXPECT_EQ(error_of([&] { read_sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + accents + "\u00E9</t></is></c></row>"); }),
              "Worksheet S has a cell longer than 131072 characters: A1.");
}

// 128 rows of four cells make 512 copies of 131072 bytes, exactly 67108864, and A129 goes past
// that. In the second part each of the 1 + 199 × 6 = 1195 formula cells is over 65538 bytes, about
// 78 million in all.
TEST(XlsxReader, WorkbookTextHasABudget) {
    // 512 cells of one 128 KiB string fill the budget exactly: one more cell
    // of the string, or of a formula shifted from a long master, passes it.
    const std::string block = "<si><t>" + std::string(131072, 'x') + "</t></si>";
    std::string rows;
    for (int r = 1; r <= 128; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (const char* column : {"A", "B", "C", "D"}) rows += "<c r=\"" + std::string(column) + std::to_string(r) + "\" t=\"s\"><v>0</v></c>";
        rows += "</row>";
    }
    EXPECT_EQ(error_of([&] { read_sheet(rows + "<row r=\"129\"><c r=\"A129\" t=\"s\"><v>0</v></c></row>", block); }),
              "Workbook cells hold more than 67108864 bytes of text.");
    const std::string master = "\"" + std::string(65533, 'x') + "\"&amp;A1";
    std::string shifted = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\">" + master + "</f></c></row>";
    for (int r = 2; r <= 200; ++r) {
        shifted += "<row r=\"" + std::to_string(r) + "\">";
        for (const char* column : {"A", "B", "C", "D", "E", "F"}) shifted += "<c r=\"" + std::string(column) + std::to_string(r) + "\"><f t=\"shared\" si=\"0\"/></c>";
        shifted += "</row>";
    }
    EXPECT_EQ(error_of([&] { read_sheet(shifted); }), "Workbook cells hold more than 67108864 bytes of text.");
}

// A value past column AZ or row 200 fails, and the error names the address in capitals (a201 is
// reported as A201).
TEST(XlsxReader, ValuesOutsideTheGridFailEmptyCellsDoNot) {
    EXPECT_EQ(error_of([] { read_sheet("<row r=\"1\"><c r=\"BA1\"><v>1</v></c></row>"); }),
              "Cell BA1 is outside Kestrova's visible grid (AZ200).");
    EXPECT_EQ(error_of([] { read_sheet("<row r=\"201\"><c r=\"a201\" t=\"inlineStr\"><is><t>x</t></is></c></row>"); }),
              "Cell A201 is outside Kestrova's visible grid (AZ200).");
    // Row numbers at the end of the integer range are refused as read, not
    // counted on from or used to move a shared formula.
    EXPECT_EQ(error_of([] { read_sheet("<row r=\"9223372036854775807\"/><row><c><v>1</v></c></row>"); }),
              "Cell A9223372036854775807 is outside Kestrova's visible grid (AZ200).");
    EXPECT_EQ(error_of([] {
                  read_sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" si=\"0\">B1</f></c></row>"
                             "<row r=\"9223372036854775807\"><c><f t=\"shared\" si=\"0\"/></c></row>");
              }),
              "Cell A9223372036854775807 is outside Kestrova's visible grid (AZ200).");
    // Cells with no value (a style only, or an empty <v/>) and empty rows are ignored wherever
    // they sit, even past the grid.
    const sheets::WorkbookModel styled = read_sheet(
        "<row r=\"1\"><c r=\"BA1\" s=\"3\"/></row><row r=\"5000\"/><row r=\"9223372036854775807\"/><row><c s=\"1\"><v/></c></row>");
    EXPECT_TRUE(styled.sheets().front().cells().empty());
    EXPECT_EQ(error_of([] { read_sheet("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>"); }),
              "Worksheet S has an invalid cell reference: 1A.");
    EXPECT_EQ(error_of([] { read_sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c></row>", "<si><t>a</t></si>"); }),
              "Worksheet S refers to a shared string that does not exist: 4.");
}

// A cell without r takes the column after the previous cell in its row, starting at A, and a row
// without r follows the previous row. So D4 comes after C4, and the last row, after row 4, is row
// 5.
TEST(XlsxReader, CellsWithoutReferencesTakeTheirPlaceInTheRow) {
    const sheets::WorkbookModel book =
        read_sheet("<row><c><v>1</v></c><c><v>2</v></c></row><row r=\"4\"><c r=\"C4\"><v>3</v></c><c><v>4</v></c></row>"
                   "<row><c><v>5</v></c></row>");
    const sheets::SheetModel& s = book.sheets().front();
    EXPECT_EQ(s.raw("A1"), "1");
    EXPECT_EQ(s.raw("B1"), "2");
    EXPECT_EQ(s.raw("C4"), "3");
    EXPECT_EQ(s.raw("D4"), "4");
    EXPECT_EQ(s.raw("A5"), "5");
}

}  // namespace
}  // namespace kestrova::ooxml

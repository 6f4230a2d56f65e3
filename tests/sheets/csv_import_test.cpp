// CSV and TSV import and the CSV export of a sheet: quoting, line breaks,
// byte-order mark, the grid and the limits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sheets/model/csv_import.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace kestrova::sheets {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<SheetModel::Cell>;

using test::error_of;

// Only non-empty fields are stored, listed row by row and left to right; an empty field, bare or
// quoted as "", leaves no cell.
TEST(CsvImport, RecordsAndFields) {
    struct Case {
        std::string text;
        char delimiter;
        Cells cells;
    };
    const std::vector<Case> cases = {
        {"a,b\r\nc,d", ',', {{"A1", "a"}, {"B1", "b"}, {"A2", "c"}, {"B2", "d"}}},
        {"\xEF\xBB\xBF" "a\rb\nc\r\n", ',', {{"A1", "a"}, {"A2", "b"}, {"A3", "c"}}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", ',', {{"A1", "\xEF\xBB\xBFx"}}},  // only one mark is dropped
        {"\n\r\n,,\"\"\nlast", ',', {{"A4", "last"}}},                  // blank lines count as rows
        {"\"q,1\",\"say \"\"hi\"\"\",\"two\r\nlines\"", ',', {{"A1", "q,1"}, {"B1", "say \"hi\""}, {"C1", "two\r\nlines"}}},
        {"ab\"c\"d,\"x\"y\"z", ',', {{"A1", "ab\"c\"d"}, {"B1", "xy\"z"}}},
        {"\"open, never closed\nstill", ',', {{"A1", "open, never closed\nstill"}}},
        {" , ,=1+1,", ',', {{"A1", " "}, {"B1", " "}, {"C1", "=1+1"}}},
        {"a\tb,c\t\"d\te\"", '\t', {{"A1", "a"}, {"B1", "b,c"}, {"C1", "d\te"}}},
        {"", ',', {}},
    };
    // The cases show CR, LF and CRLF each ending a record, a quote inside an unquoted field kept
    // as written, an unclosed quote running to the end of the text, and fields never trimmed.
    for (const Case& c : cases) {
        const SheetModel sheet = parse_delimited(c.text, c.delimiter);
        EXPECT_EQ(sheet.cells(), c.cells) << c.text;
    }
}

TEST(CsvImport, GridAndLimits) {
    std::string wide;
    // 52 commas make 53 fields with x only in the last; field 53 falls in column BA, one past AZ,
    // the last column of the grid.
    for (int i = 0; i < 53; ++i) wide += (i ? "," : "") + std::string(i == 52 ? "x" : "");
    EXPECT_EQ(error_of([&] { parse_delimited(wide, ','); }), "Cell BA1 is outside Kestrova's visible grid (AZ200).");
    // Empty fields beyond the grid store nothing and fail nothing.
    EXPECT_EQ(error_of([&] { parse_delimited(std::string(52, ',') + std::string(500, '\n'), ','); }), "");
    // Two hundred line breaks put x on row 201, one past the grid's last row.
    EXPECT_EQ(error_of([&] { parse_delimited(std::string(200, '\n') + "x", ','); }),
              "Cell A201 is outside Kestrova's visible grid (AZ200).");

    // The length counts characters, not bytes.
    std::string longest;
    // longest has MAX_CSV_FIELD characters but more bytes than that, so it passes only because the
    // limit counts characters.
    for (std::size_t i = 0; i < MAX_CSV_FIELD; ++i) longest += "\xC3\xA9";
    EXPECT_EQ(parse_delimited("a,\"" + longest + "\"", ',').raw("B1"), longest);
    // One character more fails, and the message names the cell the field would have filled.
    EXPECT_EQ(error_of([&] { parse_delimited("a,\"" + longest + "x\"", ','); }),
              "CSV field in B1 is longer than 131072 characters.");
    // Unquoted fields are bounded too; the two line breaks put this one in A3, which the message
    // names.
    EXPECT_EQ(error_of([&] { parse_delimited("\n\n" + std::string(MAX_CSV_FIELD + 1, 'y'), '\t'); }),
              "CSV field in A3 is longer than 131072 characters.");

    for (const std::string bad : {"\xFF", "\xC0\xAF", "a\xED\xA0\x80", "\xE2\x82"}) {
        EXPECT_EQ(error_of([&] { parse_delimited(bad, ','); }), "The file is not valid UTF-8 text.");
    }
}

// The fixture supplies the directory dir_ and helpers such as write, which creates a file there
// and returns its path.
class CsvFiles : public kestrova::test::TempDirTest {};

TEST_F(CsvFiles, TitleAndSheetNameComeFromTheFileName) {
    const std::string stem = "A forty character file name for the test";
    // The stem must be longer than 31 characters so that the sheet name is cut while the title
    // keeps the stem whole.
    ASSERT_EQ(stem.size(), 40u);
    const WorkbookModel csv = import_csv(write(stem + ".csv", "1,2"));
    EXPECT_EQ(csv.title, stem);
    ASSERT_EQ(csv.sheets().size(), 1u);
    EXPECT_EQ(csv.sheets().front().name, stem.substr(0, 31));
    EXPECT_EQ(csv.sheets().front().raw("B1"), "2");
    const WorkbookModel tsv = import_tsv(write("t.tsv", "1,2\t3"));
    EXPECT_EQ(tsv.sheets().front().raw("A1"), "1,2");
    EXPECT_EQ(tsv.sheets().front().raw("B1"), "3");
}

TEST_F(CsvFiles, ALargeFileIsRefusedBeforeItIsRead) {
    const fs::path big = write("big.csv", "");
    // The file is grown to one byte past the limit without any content, so the error shows that
    // the size alone is judged; the message names only the file name.
    fs::resize_file(big, DELIMITED_FILE_LIMIT + 1);
    EXPECT_EQ(error_of([&] { import_csv(big); }), "big.csv exceeds the 67108864-byte safety limit.");
}

TEST_F(CsvFiles, ExportThenImportKeepsEveryText) {
    SheetModel sheet("S");
    sheet.set("C3", "=1+1");
    // Export covers A1 to the last used row and column, here three rows of three fields, each row
    // ending in CRLF, after a leading mark.
    EXPECT_EQ(sheet_to_csv(sheet), "\xEF\xBB\xBF,,\r\n,,\r\n,,=1+1\r\n");
    // An empty sheet still yields one row, holding a single empty quoted field.
    EXPECT_EQ(sheet_to_csv(SheetModel("E")), "\xEF\xBB\xBF\"\"\r\n");

    const std::vector<std::string> texts = {"a,b", "say \"x\"", "two\r\nlines", "cr\ronly", " ", "=SUM(A1:A2)", "\xE2\x82\xAC"};
    SheetModel many("M");
    // column_name counts from zero, so the texts land in A2 through G2, and each must come back
    // unchanged after the round trip.
    for (std::size_t i = 0; i < texts.size(); ++i) many.set(column_name(i) + "2", texts[i]);
    write_sheet_csv(dir_ / "out.csv", many);
    const WorkbookModel back = import_csv(dir_ / "out.csv");
    EXPECT_EQ(back.sheets().front().cells(), many.cells());
    EXPECT_EQ(slurp(dir_ / "out.csv").substr(0, 3), "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace kestrova::sheets

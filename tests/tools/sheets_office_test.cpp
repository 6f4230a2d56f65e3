// kestrova-convert on the Sheets exchange formats: --check of .xlsx, .csv and
// .tsv, and conversions between .ksheet, .xlsx, .csv, .tsv and the formats
// read through LibreOffice.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support/packages.h"

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;
using namespace kestrova::testing_zip;

const std::string BOM = "\xEF\xBB\xBF";
// Put before a run, these settings leave no LibreOffice to find, so any success with them went
// through the built-in readers.
const std::string NO_OFFICE = "PATH=/nonexistent KESTROVA_SOFFICE= ";

// A workbook with one worksheet holding `cells` (the inside of <sheetData>).
std::string workbook_package(const std::string& cells) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // The package holds the content types, the root relationship to xl/workbook.xml, and one sheet
    // named Data tied by rId1 through the workbook's own relationships to sheet1.xml, which holds
    // the given cells. The r namespace is REL_TYPE with its last character dropped.
    return build_zip({
        stored("[Content_Types].xml",
               content_types(override_for("xl/workbook.xml",
                                          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"))),
        stored("_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))),
        stored("xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + REL_TYPE.substr(0, REL_TYPE.size() - 1) +
                                      "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
        stored("xl/_rels/workbook.xml.rels", relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml"))),
        stored("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData>" + cells + "</sheetData></worksheet>"),
    });
}

class SheetsOffice : public kestrova_tools_test::ToolTest {};

TEST_F(SheetsOffice, CheckReadsTheWholeWorkbook) {
    const ToolRun good = run("--check " + q(write("good.xlsx", workbook_package("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(good.out.starts_with("xlsx: ")) << good.out;

    // Columns run from A to AZ, 52 of them, and rows from 1 to 200, so BA1, in column 53, is
    // refused when the whole workbook is read.
    const ToolRun outside = run("--check " + q(write("wide.xlsx", workbook_package("<row r=\"1\"><c r=\"BA1\"><v>1</v></c></row>"))));
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.err, "InvalidValueError: Cell BA1 is outside Kestrova's visible grid (AZ200).\n");

    // Tab-separated files are read directly, never through LibreOffice.
    expect_checks({
        {"a.csv", "1,2\r\n", 0, "ok\n", ""},
        {"b.tsv", "1\t2\n", 0, "ok\n", ""},
        {"c.TSV", std::string(200, '\n') + "x", 1, "", "InvalidValueError: Cell A201 is outside Kestrova's visible grid (AZ200).\n"},
        {"d.csv", "caf\xE9", 1, "", "InvalidValueError: The file is not valid UTF-8 text.\n"},
    }, NO_OFFICE);
}

TEST_F(SheetsOffice, ConversionsBetweenTheWorkbookFormats) {
    // The quoted field keeps its tab, the empty second line stays an empty row, and 1e-5 stays the
    // text it was.
    write("in.tsv", "5\t=A1*2\t\"x\ty\"\n\n1e-5\n");
    ASSERT_EQ(run(q(dir_ / "in.tsv") + " " + q(dir_ / "book.xlsx"), NO_OFFICE).status, 0);
    ToolRun r = run(q(dir_ / "book.xlsx") + " " + q(dir_ / "raw.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Raw CSV keeps the formula and writes x\ty unquoted, since a tab needs no quoting in CSV. It
    // pads each row to three fields.
    EXPECT_EQ(slurp(dir_ / "raw.csv"), BOM + "5,=A1*2,x\ty\r\n,,\r\n1e-5,,\r\n");
    r = run("--values " + q(dir_ / "book.xlsx") + " " + q(dir_ / "values.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    // With --values the formula shows 5 * 2 = 10.
    EXPECT_EQ(slurp(dir_ / "values.csv"), BOM + "5,10,x\ty\r\n,,\r\n1e-5,,\r\n");

    // .csv in, .ksheet out and back to .xlsx: the sheet's name and the title
    // come from the CSV's file name.
    write("Prices.csv", "a,\"b,c\"\r\n=SUM(A1:A1),x\"y\r\n");
    ASSERT_EQ(run(q(dir_ / "Prices.csv") + " " + q(dir_ / "p.ksheet")).status, 0);
    EXPECT_NE(slurp(dir_ / "p.ksheet").find("\"title\": \"Prices\""), std::string::npos);
    ASSERT_EQ(run(q(dir_ / "p.ksheet") + " " + q(dir_ / "p.xlsx")).status, 0);
    ASSERT_EQ(run(q(dir_ / "p.xlsx") + " " + q(dir_ / "p.csv")).status, 0);
    // The bare quote in x"y is read as part of the field and written back quoted, with the quote
    // doubled. The formula text survives the trip through .ksheet and .xlsx.
    EXPECT_EQ(slurp(dir_ / "p.csv"), BOM + "a,\"b,c\"\r\n=SUM(A1:A1),\"x\"\"y\"\r\n");

    // --values writes CSV only.
    r = run("--values " + q(dir_ / "p.xlsx") + " " + q(dir_ / "v.xlsx"));
    EXPECT_EQ(r.status, 2);
}

TEST_F(SheetsOffice, ForeignWorkbooksGoThroughTheConverter) {
    // The converter's package holds one boolean cell, B2, set to true.
    const fs::path package = write("package.bin", workbook_package("<row r=\"2\"><c r=\"B2\" t=\"b\"><v>1</v></c></row>"));
    const fs::path fake = write("fake-soffice",
                                "#!/bin/sh\n"
                                "for a; do [ -n \"$next\" ] && OUT=\"$a\" && next=; [ \"$a\" = --outdir ] && next=1; LAST=\"$a\"; done\n"
                                "STEM=$(basename \"$LAST\"); cp " + q(package) + " \"$OUT/${STEM%.*}.xlsx\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    write("Old Book.ods", "not really");
    const std::string office = "KESTROVA_SOFFICE=" + q(fake) + " ";
    // The .ods goes through KESTROVA_SOFFICE. Its stem, space included, becomes the title, and the
    // boolean is stored as the text True.
    ToolRun r = run(q(dir_ / "Old Book.ods") + " " + q(dir_ / "out.ksheet"), office);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stored = slurp(dir_ / "out.ksheet");
    EXPECT_NE(stored.find("\"title\": \"Old Book\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"B2\": \"True\""), std::string::npos) << stored;

    // --check of the same .ods reports the converted package as xlsx.
    r = run("--check " + q(dir_ / "Old Book.ods"), office);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("xlsx: ")) << r.out;

    // Without a converter the .ods is refused with exit 1 and the compatibility message.
    r = run(q(dir_ / "Old Book.ods") + " " + q(dir_ / "x.csv"), NO_OFFICE);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("CompatibilityError: This document needs the Kestrova compatibility engine.")) << r.err;
}

}  // namespace

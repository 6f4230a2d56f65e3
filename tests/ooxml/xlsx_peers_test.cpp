// Workbooks made by the real LibreOffice and gnumeric (tests/ooxml/data,
// remade by make_peers.sh from peers.csv) read with the texts our import
// rules give, compared with the peers' own CSV export; foreign formats
// through a real LibreOffice conversion; and our own XLSX opened by both
// peers with the same texts, formulas and values.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data_boundary/boundary.h"
#include "ooxml/xlsx_reader.h"
#include "ooxml/xlsx_writer.h"
#include "platform/platform.h"
#include "sheets/files/workbook_open.h"
#include "sheets/model/csv_import.h"
#include "support/temp_dir.h"

namespace kestrova::ooxml {
namespace {

namespace fs = std::filesystem;
using sheets::open_workbook_file;
using sheets::OpenedWorkbook;
const fs::path DATA = KESTROVA_TEST_DATA;

using Texts = std::map<std::string, std::string>;

// What peers.csv holds once gnumeric has typed it, as our import stores it.
const Texts GNUMERIC = {
    {"A1", "Text"}, {"B1", "42"}, {"C1", "3.5"}, {"D1", "0.00001"}, {"E1", "10000000000000000"},
    {"A2", "2024-03-15 00:00:00"}, {"B2", "12:30:00"}, {"C2", "2024-03-15 08:45:00"}, {"D2", "True"}, {"E2", "False"},
    {"A3", "=B1*2"}, {"B3", "=SUM(B1:C1)"}, {"C3", "=AVERAGE(B1:C1)"}, {"D3", "=B1/0"}, {"E3", "=MAX(B1:E1)-MIN(B1:C1)"},
    {"A4", "quoted, comma"}, {"B4", "say \"hi\""}, {"C4", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"}, {"D4", "7"}, {"E4", "-2.5"},
    {"A5", "0.1"}, {"B5", "1000000"}, {"C5", "12345678901234567890"}, {"D5", "=COUNT(A1:E1)"}, {"E5", "=B5/3"},
};

// LibreOffice stores truth values as the formulas TRUE() and FALSE(), and
// numbers as doubles (15 significant digits in the file).
Texts libreoffice_texts() {
    Texts t = GNUMERIC;
    t["D2"] = "=TRUE()";
    t["E2"] = "=FALSE()";
    t["C5"] = "12345678901234600000.0";
    return t;
}

Texts texts_of(const sheets::SheetModel& sheet) {
    Texts t;
    for (const auto& [address, text] : sheet.cells()) t[address] = text;
    return t;
}

// The cells where our text (the stored text, or for a formula the value
// the grid shows) differs from the peer's CSV export of the same file.
std::set<std::string> differences_from_peer_csv(const sheets::SheetModel& ours, const fs::path& peer_csv) {
    const sheets::SheetModel peer = sheets::parse_delimited(read_bounded(peer_csv), ',');
    ours.begin_refresh();
    std::set<std::string> differ;
    for (const auto& [address, raw] : ours.cells()) {
        const std::string shown = raw.starts_with("=") ? ours.value(address).display() : raw;
        if (shown != peer.raw(address)) differ.insert(address);
    }
    EXPECT_EQ(peer.cells().size(), ours.cells().size());
    return differ;
}

TEST(XlsxPeers, WorkbooksTheyWroteReadWithOurRules) {
    const sheets::WorkbookModel ss = import_xlsx(DATA / "peers.ss.xlsx");
    EXPECT_EQ(ss.title, "peers.ss");
    ASSERT_EQ(ss.sheets().size(), 1u);
    EXPECT_EQ(texts_of(ss.sheets().front()), GNUMERIC);
    const sheets::WorkbookModel lo = import_xlsx(DATA / "peers.lo.xlsx");
    EXPECT_EQ(texts_of(lo.sheets().front()), libreoffice_texts());
    EXPECT_EQ(lo.sheets().front().name, ss.sheets().front().name);

    // Where the rules agree the texts are the peers' own: the differences
    // are the date form, the truth values' spelling, numbers that their CSV
    // writes in another form, and results we round to 10 places (E5) or
    // compute in double precision where gnumeric uses more (E3).
    EXPECT_EQ(differences_from_peer_csv(ss.sheets().front(), DATA / "peers.ss.csv"),
              (std::set<std::string>{"D1", "A2", "C2", "D2", "E2", "E3", "E5"}));
    // LibreOffice's truth-value formulas are outside our formula language
    // (#ERROR!), and its CSV writes numbers in its own general format.
    EXPECT_EQ(differences_from_peer_csv(lo.sheets().front(), DATA / "peers.lo.csv"),
              (std::set<std::string>{"E1", "A2", "C2", "D2", "E2", "E3", "C5", "E5"}));
}

class XlsxPeerRuns : public kestrova::test::TempDirTest {
protected:
    void SetUp() override {
        if (std::system("command -v soffice >/dev/null && command -v ssconvert >/dev/null") != 0) {
            GTEST_SKIP() << "LibreOffice and gnumeric are installed by scripts/setup";
        }
        TempDirTest::SetUp();
    }
};

TEST_F(XlsxPeerRuns, ForeignFormatsThroughARealConversion) {
    for (const char* name : {"peers.lo.ods", "peers.ss.xls"}) {
        const OpenedWorkbook opened = open_workbook_file(DATA / name);
        EXPECT_EQ(opened.note, "Converted from a foreign/legacy format. Original file was not modified.");
        EXPECT_EQ(opened.workbook.title, fs::path(name).stem().string());
        EXPECT_EQ(texts_of(opened.workbook.sheets().front()), libreoffice_texts()) << name;
    }
}

TEST_F(XlsxPeerRuns, OurWorkbookOpensInBothPeers) {
    sheets::WorkbookModel book = import_xlsx(DATA / "peers.ss.xlsx");
    book.sheet(0).name = "Peers";
    book.add_sheet(sheets::SheetModel("Second", {{"A1", "x\ny"}, {"B2", "=SUM(A1:A3)"}}));
    write_xlsx(dir_ / "ours.xlsx", book);

    // LibreOffice keeps every text and formula when it saves the workbook
    // again (our numbers are text cells, so they stay texts).
    const std::string lo = "cd '" + dir_.string() + "' && soffice --headless -env:UserInstallation=file://" +
                           dir_.string() + "/profile --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir lo ours.xlsx"
                           " >/dev/null 2>&1";
    ASSERT_EQ(std::system(lo.c_str()), 0);
    const sheets::WorkbookModel back = import_xlsx(dir_ / "lo" / "ours.xlsx");
    ASSERT_EQ(back.sheets().size(), 2u);
    EXPECT_EQ(back.sheets()[0].name, "Peers");
    EXPECT_EQ(texts_of(back.sheets()[0]), GNUMERIC);
    EXPECT_EQ(texts_of(back.sheets()[1]), texts_of(book.sheets()[1]));

    // gnumeric computes our formulas on our text cells: arithmetic reads
    // a text number as a number, as ours does, while its functions skip
    // texts that ours reads as numbers (B3, C3, D5), and it keeps more
    // digits than our 10 places (E5).
    const std::string ss = "cd '" + dir_.string() + "' && ssconvert ours.xlsx ours.csv >/dev/null 2>&1";
    ASSERT_EQ(std::system(ss.c_str()), 0);
    const sheets::SheetModel peer = sheets::parse_delimited(read_bounded(dir_ / "ours.csv"), ',');
    const Texts computed = {{"A3", "84"}, {"B3", "0"}, {"C3", "#DIV/0!"}, {"D3", "#DIV/0!"}, {"D5", "0"},
                            {"E5", "333333.33333333333334"}};
    for (const auto& [address, value] : computed) EXPECT_EQ(peer.raw(address), value) << address;
    const sheets::SheetModel& ours = book.sheets()[0];
    ours.begin_refresh();
    for (const char* address : {"A3", "D3"}) EXPECT_EQ(peer.raw(address), ours.value(address).display()) << address;
}

}  // namespace
}  // namespace kestrova::ooxml

// Our XLSX writer: what it writes passes our preflight and reads back as the
// same stored texts; sheet titles every peer accepts; limits.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ooxml/package.h"
#include "ooxml/xlsx_reader.h"
#include "ooxml/xlsx_writer.h"

namespace kestrova::ooxml {
namespace {

// Writes the book with xlsx_bytes and passes the bytes straight to import_xlsx through a shared
// pointer, so each test checks the writer against the reader without touching disk.
sheets::WorkbookModel round_trip(const sheets::WorkbookModel& book) {
    return import_xlsx(std::make_shared<const std::string>(xlsx_bytes(book)));
}

TEST(XlsxWriter, StoredTextsReadBackUnchanged) {
    // The texts mix values a spreadsheet would coerce: numbers, booleans, an error code, formulas
    // and near-empty formulas. They also cover whitespace, every line ending, XML-special and
    // escape-like text, multibyte text and a very long value. Each must come back byte for byte.
    const std::vector<std::string> texts = {
        "=SUM(A1:A3)", "= 1 + 2", "5", "5.0", "007", "1e5", "True", "#N/A", " lead and trail ", "a\r\nb\rc\nd",
        "_x0041_ stays", "<&>\"'", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "=", "=   ", "'quoted", std::string(40000, 'w'),
    };
    sheets::WorkbookModel book;
    // Texts go to B1, B2 and so on: i = 0 lands in B1, so text i is read back from row i + 1
    // below.
    for (std::size_t i = 0; i < texts.size(); ++i) book.sheet(0).set("B" + std::to_string(i + 1), texts[i]);
    // A distant cell makes the written sheet span far more than column B.
    book.sheet(0).set("AZ200", "corner");
    const sheets::WorkbookModel back = round_trip(book);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(back.sheets().front().raw("B" + std::to_string(i + 1)), texts[i]) << i;
    }
    EXPECT_EQ(back.sheets().front().raw("AZ200"), "corner");
    // Counting cells shows the reader adds no empty cells between column B and AZ200: 17 texts
    // plus the corner cell give 18.
    EXPECT_EQ(back.sheets().front().cells().size(), texts.size() + 1);
}

TEST(XlsxWriter, FormulasAreFormulasAndNumbersAreText) {
    sheets::WorkbookModel book;
    book.sheet(0).set("A1", "5");
    book.sheet(0).set("A2", "=A1*2");
    book.sheet(0).set("A3", "=");
    // Reads the written bytes back through the preflight, so the sheet XML is taken from a checked
    // package part.
    const PreparedOOXML prepared = prepare_ooxml(std::make_shared<const std::string>(xlsx_bytes(book)), "xlsx");
    const OOXMLPackage package(prepared);
    const std::string sheet = package.read("xl/worksheets/sheet1.xml");
    // A text that looks numeric is written as an inline string and not as a number cell, so a peer
    // keeps it as text.
    EXPECT_NE(sheet.find("<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">5</t></is></c>"), std::string::npos);
    // A formula with a body after "=" becomes an <f> element, with the leading "=" dropped.
    EXPECT_NE(sheet.find("<c r=\"A2\"><f>A1*2</f></c>"), std::string::npos);
    // A lone "=" has no body to compute, so it stays an inline string.
    EXPECT_NE(sheet.find("<c r=\"A3\" t=\"inlineStr\">"), std::string::npos);
}

TEST(XlsxWriter, CharactersXmlForbidsBecomeReplacementCharacters) {
    sheets::WorkbookModel book;
    // The title holds a control byte and a byte that is not valid UTF-8.
    book.sheet(0).name = std::string("Bad\x01") + "\xFF";
    book.sheet(0).set("A1", std::string("x\x01y\x7F\xED\xA0\x80z"));
    book.sheet(0).set("A2", std::string("=\"\x02\""));
    const sheets::WorkbookModel back = round_trip(book);
    // Each forbidden byte in the title turns into one replacement character.
    EXPECT_EQ(back.sheets().front().name, "Bad\xEF\xBF\xBD\xEF\xBF\xBD");
    // 0x7F is kept because XML allows it, while 0x01 and the three-byte run each become a single
    // replacement character.
    EXPECT_EQ(back.sheets().front().raw("A1"), "x\xEF\xBF\xBDy\x7F\xEF\xBF\xBDz");
    // Formula text is cleaned the same way as plain text.
    EXPECT_EQ(back.sheets().front().raw("A2"), "=\"\xEF\xBF\xBD\"");
}

TEST(XlsxWriter, SheetTitlesThePeersAccept) {
    sheets::WorkbookModel book;
    std::vector<sheets::SheetModel> list;
    // The names cover a case-only clash, an exact clash, every character that peers forbid in
    // titles, surrounding apostrophes, an over-long name, a 31-character name and an empty name.
    for (const std::string& name : std::vector<std::string>{"Data", "data", "Data", "a/b[c]:d*e?f\\g", "'quoted'", std::string(40, 'L'),
                                   std::string(31, 'L'), ""}) {
        list.emplace_back(name);
    }
    book.set_sheets(list);
    // Worked: "data" clashes with "Data" when case is ignored, so it gets " (2)", and the second
    // "Data" is the third of that name, so it gets " (3)". The 40-L name is cut to 31, the 31-L
    // name then clashes with it and is cut to 27 so that " (2)" fits in 31, and the empty eighth
    // name becomes "Sheet8".
    const std::vector<std::string> expected = {
        "Data", "data (2)", "Data (3)", "a_b_c__d_e_f_g", "_quoted_", std::string(31, 'L'), std::string(27, 'L') + " (2)",
        "Sheet8"};
    // The titles are checked before writing and again after the round trip.
    EXPECT_EQ(xlsx_sheet_titles(book), expected);
    const sheets::WorkbookModel back = round_trip(book);
    ASSERT_EQ(back.sheets().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(back.sheets()[i].name, expected[i]);
}

TEST(XlsxWriter, AFullAndRepetitiveWorkbookPassesThePreflight) {
    // 256 full sheets of one repeated text: parts that deflate far beyond the
    // ratio the preflight allows, so they are stored.
    std::vector<sheets::SheetModel> list;
    sheets::SheetModel full("Full");
    // Fills every id from 0 to GRID_CELLS - 1 with the same text.
    for (int id = 0; id < sheets::GRID_CELLS; ++id) full.set(sheets::cell_address(id), "same");
    // Only the first sheet is full; the other 255 are empty and all share the name "S".
    for (int i = 0; i < 256; ++i) list.push_back(i == 0 ? full : sheets::SheetModel("S"));
    sheets::WorkbookModel book;
    book.set_sheets(list);
    const sheets::WorkbookModel back = round_trip(book);
    EXPECT_EQ(back.sheets().size(), 256u);
    EXPECT_EQ(back.sheets().front().cells().size(), static_cast<std::size_t>(sheets::GRID_CELLS));
    // AZ200 reads back as "same", so the full grid reaches at least that cell.
    EXPECT_EQ(back.sheets().front().raw("AZ200"), "same");
}

TEST(XlsxWriter, APartBeyondTheLimitsIsRefused) {
    sheets::WorkbookModel book;
    // 5000 bytes of text push the sheet part over a 4096-byte XML limit.
    book.sheet(0).set("A1", std::string(5000, 'x'));
    OOXMLLimits limits;
    limits.max_xml_bytes = 4096;
    // xlsx_bytes takes the preflight limits as an optional second argument and throws
    // OOXMLWriteError when a part it writes exceeds them.
    EXPECT_THROW(xlsx_bytes(book, limits), OOXMLWriteError);
}

}  // namespace
}  // namespace kestrova::ooxml

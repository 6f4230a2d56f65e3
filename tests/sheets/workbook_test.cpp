// The workbook records, the .ksheet reader and writer, and CSV export.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data_boundary/boundary.h"
#include "data_boundary/errors.h"
#include "platform/platform.h"
#include "sheets/model/workbook_model.h"
#include "support/temp_dir.h"

namespace {

using namespace kestrova::sheets;
namespace json = kestrova::json;
namespace fs = std::filesystem;

// Parses the text strictly and loads it, then returns whichever message the loader raised. A
// future-version message gets a "future: " prefix so the table can tell it apart from a corruption
// message. Input that loads returns "loaded". Any other exception type is not caught and fails the
// test.
std::string load_error(const std::string& text) {
    try {
        WorkbookModel::from_dict(kestrova::strict_json_loads(text));
    } catch (const kestrova::DataCorruptionError& e) {
        return e.what();
    } catch (const kestrova::UnsupportedSchemaVersion& e) {
        return std::string("future: ") + e.what();
    }
    return "loaded";
}

// Builds a JSON array of n empty objects, with a comma before every element but the first. For
// example, n = 3 gives "[{},{},{}]" and n = 0 gives "[]".
std::string sheets_of(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += std::string(i ? "," : "") + "{}";
    return out + "]";
}

// The table checks each limit on both sides: a 4096-character title loads and 4097 fails, 256
// sheets load and 257 fail, a 31-character name loads and 32 fails. Thirty-one "é" load even
// though they take 62 UTF-8 bytes, so names are measured in characters. Where several members are
// bad, the case shows which check runs first. The format version beats the title, the title beats
// the sheet list, and a bad cell in the first sheet beats an empty name in the second.
TEST(WorkbookLoad, EveryCheckInOrderWithItsMessage) {
    // Thirty-two characters, one over the name limit. Its 31-character substring is the accepted
    // boundary case.
    const std::string long_name(32, 'n');
    // Addresses run from A1 to AZ200: "BA1" and "A0" fail, while " a1 " is trimmed and
    // upper-cased. Width keys are upper-cased before the range check, so "ba" is reported as 'BA'.
    // The width value is checked before the column, so "BA": 4 reports the width. The rejected
    // address is quoted with double quotes when it holds a single quote.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([])", "Invalid Kestrova workbook root."},
        {R"({"format_version": 2})", "future: Unsupported future schema version 2; this build supports 1."},
        {R"({"format_version": true})", "Invalid workbook format version."},
        {R"({"format_version": 0})", "Invalid workbook format version."},
        {R"({"format_version": 1.0})", "Invalid workbook format version."},
        {R"({"format_version": "1"})", "Invalid workbook format version."},
        {R"({"format_version": 0, "title": 5})", "Invalid workbook format version."},
        {R"({"title": 5, "sheets": 5})", "Invalid workbook title."},
        {R"({"title": ")" + std::string(4097, 't') + R"("})", "Invalid workbook title."},
        {R"({"title": ")" + std::string(4096, 't') + R"("})", "loaded"},
        {R"({"sheets": {}})", "Invalid workbook sheet list."},
        {R"({"sheets": )" + sheets_of(257) + "}", "Invalid workbook sheet list."},
        {R"({"sheets": )" + sheets_of(256) + "}", "loaded"},
        {R"({"sheets": [{"name": ""}, 5]})", "Every workbook sheet must be an object."},
        {R"({"sheets": [{"name": ""}]})", "Invalid worksheet name."},
        {R"({"sheets": [{"name": ")" + long_name + R"("}]})", "Invalid worksheet name."},
        {R"({"sheets": [{"name": ")" + long_name.substr(1) + R"("}]})", "loaded"},
        {R"({"sheets": [{"name": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}]})", "loaded"},
        {R"({"sheets": [{"name": 1}]})", "Invalid worksheet name."},
        {R"({"sheets": [{"cells": []}]})", "Invalid worksheet cells or widths."},
        {R"({"sheets": [{"column_widths": []}]})", "Invalid worksheet cells or widths."},
        {R"({"sheets": [{"cells": {"A1": 1}}]})", "Worksheet cell addresses and values must be text."},
        {R"({"sheets": [{"cells": {"A0": "x"}}]})", "Invalid worksheet cell address: 'A0'."},
        {R"({"sheets": [{"cells": {"BA1": "x"}}]})", "Invalid worksheet cell address: 'BA1'."},
        {R"({"sheets": [{"cells": {"it's": "x"}}]})", "Invalid worksheet cell address: \"it's\"."},
        {R"({"sheets": [{"cells": {"AZ200": "x", " a1 ": ""}}]})", "loaded"},
        {R"({"sheets": [{"column_widths": {"A1": 40}}]})", "Worksheet column width keys must be column names."},
        {R"({"sheets": [{"column_widths": {"": 40}}]})", "Worksheet column width keys must be column names."},
        {R"({"sheets": [{"column_widths": {"A": 34}}]})", "Worksheet column widths must be integers from 35 through 500."},
        {R"({"sheets": [{"column_widths": {"A": 501}}]})", "Worksheet column widths must be integers from 35 through 500."},
        {R"({"sheets": [{"column_widths": {"A": 35.0}}]})", "Worksheet column widths must be integers from 35 through 500."},
        {R"({"sheets": [{"column_widths": {"A": true}}]})", "Worksheet column widths must be integers from 35 through 500."},
        {R"({"sheets": [{"column_widths": {"ba": 40}}]})", "Worksheet column 'BA' is outside the supported grid."},
        {R"({"sheets": [{"column_widths": {"BA": 4}}]})", "Worksheet column widths must be integers from 35 through 500."},
        {R"({"sheets": [{"column_widths": {"a": 35, "AZ": 500}}]})", "loaded"},
        {R"({"sheets": [{"cells": {"A0": "x"}}, {"name": ""}]})", "Invalid worksheet cell address: 'A0'."},
    };
    // Only the first 80 characters of each case are printed, so the 4097-character title case
    // stays readable on failure.
    for (const auto& [text, message] : cases) EXPECT_EQ(load_error(text), message) << text.substr(0, 80);
}

// An empty sheet list loads as one "Sheet1", and a missing title becomes "Untitled Workbook".
// Writing puts format_version, title and sheets in that order, with every sheet member present.
TEST(WorkbookLoad, DefaultsNormalisationAndUnknownMembersRoundTrip) {
    const WorkbookModel empty = WorkbookModel::from_dict(kestrova::strict_json_loads(R"({"sheets": []})"));
    ASSERT_EQ(empty.sheets().size(), 1u);
    EXPECT_EQ(empty.sheets()[0].name, "Sheet1");
    EXPECT_EQ(empty.title, "Untitled Workbook");
    EXPECT_EQ(kestrova::json_dumps_pretty(json::Value(empty.to_dict())),
              "{\n  \"format_version\": 1,\n  \"title\": \"Untitled Workbook\",\n  \"sheets\": [\n    {\n"
              "      \"name\": \"Sheet1\",\n      \"cells\": {},\n      \"column_widths\": {}\n    }\n  ]\n}");

    // Holds unknown members at two levels ("z", "a", "note"), padded and lower-case addresses, and
    // width keys that collide once upper-cased.
    const std::string stored = R"({"z": [1, {"k": null}], "sheets": [{"column_widths": {"b": 40, "B": 50},
        "cells": {" b2 ": "=1+1", "a1": "", "A1": "x", "C3": "é"}, "name": "Data", "note": {"keep": true}}],
        "title": "", "format_version": 1, "a": 2.5})";
    const WorkbookModel book = WorkbookModel::from_dict(kestrova::strict_json_loads(stored));
    const SheetModel& sheet = book.sheets()[0];
    EXPECT_EQ(sheet.raw("b2"), "=1+1");
    EXPECT_EQ(sheet.raw("A1"), "x") << "the later of two equal keys wins";
    EXPECT_EQ(sheet.cells().front().first, "B2") << "in file order";
    // "b" and "B" both become "B", and only the later value, 50, is kept.
    ASSERT_EQ(sheet.column_widths.size(), 1u);
    EXPECT_EQ(sheet.column_widths[0], (std::pair<std::string, int>{"B", 50}));
    // Unknown members come first, in file order ("z", then "a"), followed by the known ones in
    // fixed order. A1 keeps the place of "a1", the first of the pair, but takes the later value
    // "x". The stored empty title stays empty and is not replaced by the default.
    EXPECT_EQ(kestrova::json_dumps_pretty(json::Value(book.to_dict())),
              "{\n  \"z\": [\n    1,\n    {\n      \"k\": null\n    }\n  ],\n  \"a\": 2.5,\n"
              "  \"format_version\": 1,\n  \"title\": \"\",\n  \"sheets\": [\n    {\n"
              "      \"note\": {\n        \"keep\": true\n      },\n      \"name\": \"Data\",\n"
              "      \"cells\": {\n        \"B2\": \"=1+1\",\n        \"A1\": \"x\",\n        \"C3\": \"é\"\n      },\n"
              "      \"column_widths\": {\n        \"B\": 50\n      }\n    }\n  ]\n}");
    // Loading what to_dict wrote gives the same value back, so normalising an already-normal
    // workbook changes nothing.
    const json::Value again = json::Value(book.to_dict());
    EXPECT_EQ(json::Value(WorkbookModel::from_dict(again).to_dict()), again);

    // An empty stored text is kept; setting a cell to empty removes it.
    const WorkbookModel with_empty =
        WorkbookModel::from_dict(kestrova::strict_json_loads(R"({"sheets": [{"cells": {"A1": ""}}]})"));
    // The loader keeps a stored empty text, but set() with "" removes the cell. Whitespace-only
    // text such as "  " is stored as it is.
    EXPECT_EQ(with_empty.sheets()[0].cells().size(), 1u);
    SheetModel edited = with_empty.sheets()[0];
    edited.set("C1", "  ");
    edited.set("A1", "");
    ASSERT_EQ(edited.cells().size(), 1u);
    EXPECT_EQ(edited.cells()[0], (SheetModel::Cell{"C1", "  "}));
}

// Unlike from_dict, the constructor repairs instead of refusing. Widths are clamped (10 becomes
// 35, 900 becomes 500), and "BA" and "A1" width keys are dropped. A cell outside the grid still
// throws.
TEST(WorkbookModel, ConstructionNormalisesAndTheSheetCountIsBounded) {
    SheetModel sheet("S", {{" c3 ", "1"}}, {{"b", 10}, {"az", 900}, {"BA", 40}, {"A1", 40}});
    EXPECT_EQ(sheet.raw("C3"), "1");
    EXPECT_EQ(sheet.column_widths, (std::vector<std::pair<std::string, int>>{{"B", 35}, {"AZ", 500}}));
    EXPECT_THROW(SheetModel("S", {{"BA1", "1"}}), kestrova::InvalidValueError);

    // A default workbook already holds one sheet, so 255 adds reach the 256 limit. The next add
    // fails with the loader's message.
    WorkbookModel book;
    for (int i = 1; i < 256; ++i) book.add_sheet(SheetModel("S" + std::to_string(i)));
    EXPECT_EQ(book.sheets().size(), 256u);
    try {
        book.add_sheet(SheetModel());
        ADD_FAILURE() << "257 sheets";
    } catch (const kestrova::InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "Invalid workbook sheet list.");
    }
    // Removing the only sheet throws.
    WorkbookModel single;
    EXPECT_THROW(single.remove_sheet(0), kestrova::InvalidValueError);
}

class WorkbookFile : public kestrova::test::TempDirTest {};

// Reading back evaluates the formula: SUM(B1:B2) with B1 = 2 and B2 empty displays "2".
TEST_F(WorkbookFile, WritesAtomicallyAndReadsBack) {
    WorkbookModel book;
    book.title = "Budget";
    book.sheet(0).set("A1", "=SUM(B1:B2)");
    book.sheet(0).set("B1", "2");
    const fs::path path = dir_ / "book.ksheet";
    write_workbook(path, book);
    const WorkbookModel read = read_workbook(path);
    EXPECT_EQ(read.title, "Budget");
    EXPECT_EQ(read.sheets()[0].value("A1").display(), "2");

    // A workbook the reader would refuse is not written; the old file stays.
    SheetModel full;
    // 200 rows × 52 columns × 1000 characters comes to about 10.4 million characters per sheet.
    // Seven such sheets exceed what the reader accepts, so the writer refuses and the earlier
    // "Budget" file is left as it was.
    for (int row = 1; row <= 200; ++row) {
        for (int col = 0; col < 52; ++col) full.set(column_name(col) + std::to_string(row), std::string(1000, 'x'));
    }
    WorkbookModel huge;
    huge.sheet(0) = full;
    for (int s = 1; s < 7; ++s) huge.add_sheet(full);  // about 73 MB written
    EXPECT_THROW(write_workbook(path, huge), kestrova::InvalidValueError);
    EXPECT_EQ(read_workbook(path).title, "Budget");

    // A higher version raises UnsupportedSchemaVersion. A repeated raw key is refused as
    // DuplicateKeyError, unlike keys that only match after address normalisation.
    std::ofstream(dir_ / "bad.ksheet") << R"({"format_version": 3})";
    EXPECT_THROW(read_workbook(dir_ / "bad.ksheet"), kestrova::UnsupportedSchemaVersion);
    std::ofstream(dir_ / "dup.ksheet") << R"({"title": "a", "title": "b"})";
    EXPECT_THROW(read_workbook(dir_ / "dup.ksheet"), kestrova::DuplicateKeyError);
}

// Output starts with the UTF-8 byte order mark, and each row ends in CRLF. An empty sheet gives
// one row holding a quoted empty field. Otherwise the output spans up to the last used row and
// column: C3 gives three rows of three fields. Raw texts are written unless the second argument
// asks for values. Fields holding a comma, quote, LF or CR are quoted with inner quotes doubled,
// while non-ASCII text alone is not quoted.
TEST(SheetCsv, RawTextsAndValuesWithMinimalQuoting) {
    EXPECT_EQ(sheet_to_csv(SheetModel()), "\xEF\xBB\xBF\"\"\r\n");
    SheetModel one("S", {{"C3", "=1+1"}});
    EXPECT_EQ(sheet_to_csv(one), "\xEF\xBB\xBF,,\r\n,,\r\n,,=1+1\r\n");
    EXPECT_EQ(sheet_to_csv(one, true), "\xEF\xBB\xBF,,\r\n,,\r\n,,2\r\n");
    SheetModel quoted("S", {{"A1", "a,b"}, {"A2", "say \"hi\""}, {"A3", "x\ny"}, {"A4", "r\rs"}, {"A5", "plain é"}});
    EXPECT_EQ(sheet_to_csv(quoted),
              "\xEF\xBB\xBF\"a,b\"\r\n\"say \"\"hi\"\"\"\r\n\"x\ny\"\r\n\"r\rs\"\r\nplain é\r\n");
    SheetModel column_b("S", {{"B2", "=1/0"}});
    EXPECT_EQ(sheet_to_csv(column_b, true), "\xEF\xBB\xBF,\r\n,#DIV/0!\r\n");
}

}  // namespace

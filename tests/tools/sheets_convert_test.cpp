// kestrova-convert on workbooks: --check, and the first sheet as CSV with
// stored texts or with the values the grid shows.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;

class SheetsConvert : public kestrova_tools_test::ToolTest {};

// Only the first sheet is exported. Its used range is A1:C3, so each CSV row has three fields. B3
// holds a comma and quotes, and C2 divides by zero.
const std::string BOOK = R"json({"title": "T", "sheets": [
  {"name": "First", "cells": {"A1": "=SUM(A2:A3)", "A2": "1.5", "A3": "2", "B3": "a,\"b\"", "C2": "=1/0"}},
  {"name": "Second", "cells": {"A1": "ignored"}}]})json";

// A0 is refused because rows count from 1. A repeated key is refused even though the file is
// otherwise valid.
TEST_F(SheetsConvert, CheckReportsOkOrTheLoadFailure) {
    expect_checks({
        {"good.ksheet", BOOK, 0, "ok\n", ""},
        {"upper.KSHEET", "{}", 0, "ok\n", ""},
        {"cell.ksheet", R"({"sheets": [{"cells": {"A0": "x"}}]})", 1, "",
         "DataCorruptionError: Invalid worksheet cell address: 'A0'.\n"},
        {"future.ksheet", R"({"format_version": 2})", 1, "",
         "UnsupportedSchemaVersion: Unsupported future schema version 2; this build supports 1.\n"},
        {"dup.ksheet", R"({"title": "a", "title": "b"})", 1, "", "DuplicateKeyError: Duplicate JSON key: 'title'\n"},
    });
}

TEST_F(SheetsConvert, FirstSheetAsStoredTextsOrAsShownValues) {
    write("book.ksheet", BOOK);
    ToolRun r = run(path("book.ksheet") + " " + path("raw.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Raw export writes the stored texts, formulas included, after a UTF-8 byte order mark and
    // with CRLF line ends. B3 is quoted with its quotes doubled.
    EXPECT_EQ(slurp(dir_ / "raw.csv"), "\xEF\xBB\xBF=SUM(A2:A3),,\r\n1.5,,=1/0\r\n2,\"a,\"\"b\"\"\",\r\n");
    r = run("--values " + path("book.ksheet") + " " + path("values.CSV"));
    ASSERT_EQ(r.status, 0) << r.err;
    // With --values, A1 shows 1.5 + 2 = 3.5 and C2 shows #DIV/0!, while the other cells match the
    // raw export.
    EXPECT_EQ(slurp(dir_ / "values.CSV"), "\xEF\xBB\xBF" "3.5,,\r\n1.5,,#DIV/0!\r\n2,\"a,\"\"b\"\"\",\r\n");
}

TEST_F(SheetsConvert, RefusalsAndUsageErrors) {
    write("bad.ksheet", R"({"sheets": [{"name": ""}]})");
    write("book.ksheet", BOOK);
    write("kept.csv", "old");
    // An empty sheet name fails the load, and kept.csv keeps its old bytes.
    ToolRun r = run("--values " + path("bad.ksheet") + " " + path("kept.csv"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "DataCorruptionError: Invalid worksheet name.\n");
    EXPECT_EQ(slurp(dir_ / "kept.csv"), "old");
    // A missing input is reported as a load failure with exit 1, and out.csv is not made.
    r = run(path("missing.ksheet") + " " + path("out.csv"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("DataCorruptionError: Could not inspect missing.ksheet")) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
    struct Case {
        std::string args;
        std::string error_start;
    };
    // Each of these exits 2. --values to .txt and from .json are unsupported conversions, decided
    // before any reading, since book.json was never written. A missing output and an unknown
    // option are usage errors.
    for (const Case& c : {Case{"--values " + path("book.ksheet") + " " + path("out.txt"), "kestrova-convert: unsupported conversion"},
                          Case{"--values " + path("book.json") + " " + path("out.csv"), "kestrova-convert: unsupported conversion"},
                          Case{"--values " + path("book.ksheet"), "usage: kestrova-convert"},
                          Case{"--raw " + path("book.ksheet") + " " + path("out.csv"), "usage: kestrova-convert"}}) {
        r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_TRUE(r.err.starts_with(c.error_start)) << c.args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

}  // namespace

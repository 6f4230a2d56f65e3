// kestrova-convert on Writer documents: --check and conversion by extension.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;

class FormatsConvert : public kestrova_tools_test::ToolTest {};

// Upper-case extensions pick the same reader, and stderr must match exactly. Unlike JSON, HTML and
// plain text pass with bytes that are not UTF-8, 0xFF in h.htm and 0xE9 in i.txt. [] parses as
// JSON yet is refused as a document.
TEST_F(FormatsConvert, CheckReadsEachWriterFormat) {
    const struct {
        const char* name;
        std::string bytes;
        int status;
        std::string err;
    } cases[] = {
        {"a.kdoc", R"({"title": "T", "text": "x", "tags": []})", 0, ""},
        {"b.KDOC", "[]", 1, "DataCorruptionError: Invalid Kestrova document.\n"},
        {"c.kdoc", R"({"format_version": 2})", 1,
         "UnsupportedSchemaVersion: Unsupported future schema version 2; this build supports 1.\n"},
        {"d.rtf", "{\\rtf1\\ansi Hello\\par}", 0, ""},
        {"e.rtf", "{\\rtf1 {x}", 1, "RTFFormatError: RTF contains an unclosed group.\n"},
        {"f.RTF", "plain", 1, "RTFFormatError: The file is not a recognizable RTF document.\n"},
        {"g.html", "<p>a &amp; b", 0, ""},
        {"h.htm", "\xFF<b>", 0, ""},
        {"i.txt", "caf\xE9", 0, ""},
        {"j.md", "# x", 0, ""},
    };
    for (const auto& c : cases) {
        const ToolRun r = run("--check " + q(write(c.name, c.bytes)));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.status == 0 ? "ok\n" : "") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    const ToolRun missing = run("--check " + q(dir_ / "none.rtf"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "DataCorruptionError: Could not inspect none.rtf: No such file or directory\n");
}

TEST_F(FormatsConvert, ConvertsByTheOutputsExtension) {
    // \ansicpg1251 makes the hex escapes decode through code page 1251 into the word expected
    // below. \cell ends a field with a tab and \row ends the line.
    const fs::path rtf = write("in.rtf", "{\\rtf1\\ansi\\ansicpg1251 {\\fonttbl{\\f0 Arial;}}\\'cf\\'f0\\'e8 a\\cell b\\row}");
    ASSERT_EQ(run(q(rtf) + " " + q(dir_ / "out.txt")).status, 0);
    EXPECT_EQ(slurp(dir_ / "out.txt"), "При a\tb\n");

    const fs::path kdoc = write("in.kdoc", R"({"title": "Notes", "text": "a < b\n\nc", "tags": []})");
    // HTML escapes < and turns each block of text split by a blank line into its own paragraph,
    // with the title field as the page title.
    const ToolRun html = run(q(kdoc) + " " + q(dir_ / "out.HTML"));
    EXPECT_EQ(html.status, 0) << html.err;
    const std::string page = slurp(dir_ / "out.HTML");
    EXPECT_NE(page.find("<title>Notes</title>"), std::string::npos);
    EXPECT_NE(page.find("<body>\n<p>a &lt; b</p>\n<p>c</p>\n</body>\n"), std::string::npos);

    // Text through RTF and back, then into .kdoc with the file's name as title.
    const fs::path txt = write("story.txt", "one\ttwo {x}\n\u00E9\U0001F600");
    ASSERT_EQ(run(q(txt) + " " + q(dir_ / "story.rtf")).status, 0);
    ASSERT_EQ(run(q(dir_ / "story.rtf") + " " + q(dir_ / "back.md")).status, 0);
    EXPECT_EQ(slurp(dir_ / "back.md"), slurp(txt));
    ASSERT_EQ(run(q(txt) + " " + q(dir_ / "story.kdoc")).status, 0);
    // The .kdoc title is the input's file name without its extension.
    EXPECT_NE(slurp(dir_ / "story.kdoc").find("\"title\": \"story\""), std::string::npos);
}

TEST_F(FormatsConvert, RefusalsLeaveTheOutputAlone) {
    const fs::path out = write("out.txt", "old");
    // With no \ansicpg the escape is read as cp1252, where 0x81 has no character, so the
    // conversion is refused and out.txt keeps old.
    const ToolRun bad = run(q(write("bad.rtf", "{\\rtf1 \\'81}")) + " " + q(out));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "RTFFormatError: RTF hexadecimal escape is invalid for code page cp1252.\n");
    EXPECT_EQ(slurp(out), "old");

    // An output .doc, an input .json, a lone path and an unknown option are all usage errors with
    // exit 2, and x.doc is not created.
    const ToolRun usage = run(q(write("x.txt", "x")) + " " + q(dir_ / "x.doc"));
    EXPECT_EQ(usage.status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "x.doc"));
    EXPECT_EQ(run(q(write("y.json", "{}")) + " " + q(dir_ / "y.txt")).status, 2);
    EXPECT_EQ(run(q(dir_ / "x.txt")).status, 2);
    EXPECT_EQ(run("--bogus " + q(dir_ / "x.txt")).status, 2);
}

}  // namespace

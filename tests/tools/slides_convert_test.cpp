// kestrova-convert on presentations: --check of .kdeck and .pptx, and
// conversions between .kdeck, .pptx and the formats read through LibreOffice.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;

// Fixture with nothing of its own; each test gets the ToolTest base's fresh folder and its helpers
// for writing files, running the tool and reading results.
class SlidesConvert : public kestrova_tools_test::ToolTest {};

// A 2 x 1 PNG, red and blue.
const std::string PICTURE =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

// One deck of two slides. The first has a two-line body, speaker notes and the embedded picture;
// the second has an empty body and a theme. The tests convert it and look for these fields again.
const std::string DECK = R"({"title": "Talk", "custom": true, "slides": [
  {"title": "Hello", "body": "Line one\nLine two", "notes": "Speak slowly", "image_data": ")" + PICTURE + R"("},
  {"title": "Second", "body": "", "theme": "Ocean"}]})";

TEST_F(SlidesConvert, CheckReportsOkTheSummaryOrTheRefusal) {
    write("talk.kdeck", DECK);
    // This makes the .pptx that the second case checks; that case's bytes are empty, so the loop
    // does not overwrite it.
    ASSERT_EQ(run(path("talk.kdeck") + " " + path("talk.pptx")).status, 0);
    struct Case {
        std::string name;
        std::string bytes;  // empty: the file is already there
        int status;
        std::string out_start;
        std::string err;
    };
    // Standard output is only compared by its prefix, while standard error must match exactly. The
    // "pptx: " summary goes on after the prefix; its ending is checked after the loop.
    const std::vector<Case> cases = {
        {"talk.kdeck", "", 0, "ok\n", ""},
        {"talk.pptx", "", 0, "pptx: ", ""},
        {"future.kdeck", R"({"format_version": 2})", 1, "",
         "UnsupportedSchemaVersion: Unsupported future schema version 2; this build supports 1.\n"},
        {"media.kdeck", R"({"slides": [{"image_media_type": "image/png"}]})", 1, "",
         "DataCorruptionError: Slide image media type is present without image data.\n"},
        {"picture.kdeck", R"({"slides": [{"image_data": "aGVsbG8="}]})", 1, "",
         "ImageValidationError: Image could not be validated.\n"},
    };
    for (const Case& c : cases) {
        // Cases with empty bytes reuse a file written before the loop; the others write their
        // bytes first under their own name.
        if (!c.bytes.empty()) write(c.name, c.bytes);
        const ToolRun r = run("--check " + path(c.name));
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << c.name << ": " << r.out;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
    // The summary ends with the slide count, and DECK has two slides.
    EXPECT_TRUE(run("--check " + path("talk.pptx")).out.ends_with(", 2 slides\n"));
}

TEST_F(SlidesConvert, DeckToPptxAndBack) {
    write("talk.kdeck", DECK);
    ToolRun r = run(path("talk.kdeck") + " " + path("talk.pptx"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(path("talk.pptx") + " " + path("back.kdeck"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string back = slurp(dir_ / "back.kdeck");
    // The title read back is "talk", the stem of the .pptx file's name, and not the deck's own
    // "Talk".
    EXPECT_NE(back.find("\"title\": \"talk\""), std::string::npos) << back.substr(0, 200);
    // The escaped \n in the search text matches the JSON-encoded line break, so both body lines
    // came through in one field.
    EXPECT_NE(back.find("\"body\": \"Line one\\nLine two\""), std::string::npos);
    EXPECT_NE(back.find("\"notes\": \"Speak slowly\""), std::string::npos);
    EXPECT_NE(back.find("\"image_media_type\": \"image/png\""), std::string::npos);
    EXPECT_NE(back.find("\"title\": \"Second\""), std::string::npos);
    // The deck imported from .pptx passes the native check with a plain "ok".
    EXPECT_EQ(run("--check " + path("back.kdeck")).out, "ok\n");

    // The imported original is protected; the native file may be rewritten.
    r = run(path("talk.pptx") + " " + path("talk.pptx"));
    // Converting the imported .pptx onto itself gives status 1 and the protection error. Rewriting
    // a native .kdeck in place, checked next, succeeds.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("ImportedSourceProtectionError: ")) << r.err;
    EXPECT_EQ(run(path("back.kdeck") + " " + path("back.kdeck")).status, 0);

    r = run(path("talk.kdeck") + " " + path("talk.csv"));
    // An unknown target extension gives status 2, which is kept apart from the status 1 of refused
    // conversions.
    EXPECT_EQ(r.status, 2);
}

TEST_F(SlidesConvert, CompatibilityFormatsGoThroughTheConverter) {
    write("talk.kdeck", DECK);
    // The script below copies this .pptx as its "converted" output.
    ASSERT_EQ(run(path("talk.kdeck") + " " + path("converted.bin.pptx")).status, 0);
    // The script walks its arguments. The one after --outdir becomes OUT and the last one is taken
    // as the input. It copies the prepared .pptx to OUT under the input's stem with .pptx, so
    // "Board Meeting.odp" gives "$OUT/Board Meeting.pptx".
    const fs::path fake = write("fake-soffice",
                                "#!/bin/sh\nfor a; do [ -n \"$next\" ] && OUT=\"$a\" && next=; [ \"$a\" = --outdir ] && "
                                "next=1; LAST=\"$a\"; done\nSTEM=$(basename \"$LAST\"); cp " +
                                    path("converted.bin.pptx") + " \"$OUT/${STEM%.*}.pptx\"\n");
    // owner_all includes the execute bit, which the tool needs to run the script.
    fs::permissions(fake, fs::perms::owner_all);
    write("Board Meeting.odp", "legacy");
    // The env prefix points KESTROVA_SOFFICE at the script, quoted so that the shell keeps the
    // path whole.
    const ToolRun r = run(path("Board Meeting.odp") + " " + path("board.kdeck"), "KESTROVA_SOFFICE=" + q(fake));
    ASSERT_EQ(r.status, 0) << r.err;
    // The title comes from the .odp file's name, with its space kept, and not from the copied
    // package's "converted.bin" stem.
    EXPECT_NE(slurp(dir_ / "board.kdeck").find("\"title\": \"Board Meeting\""), std::string::npos);

    // An empty KESTROVA_SOFFICE and a PATH with nothing on it leave the tool no converter to find.
    const ToolRun missing = run(path("Board Meeting.odp") + " " + path("x.pptx"), "PATH=/nonexistent KESTROVA_SOFFICE=");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("CompatibilityError: This document needs the Kestrova compatibility engine."))
        << missing.err;
    // The failed open writes no target file at all.
    EXPECT_FALSE(fs::exists(dir_ / "x.pptx"));
}

}  // namespace

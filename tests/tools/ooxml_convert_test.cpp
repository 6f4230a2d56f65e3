// kestrova-convert on office files: --check through the package preflight
// (and LibreOffice for foreign formats), and .odt to plain text.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/packages.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;
using namespace kestrova::testing_zip;

class OfficeTool : public kestrova_tools_test::ToolTest {};

TEST_F(OfficeTool, CheckPrintsTheReportOrTheRefusal) {
    const Package package = docx_package();
    const std::string docx = build_zip(package);
    // The expected expanded size is the sum of the declared sizes of the package's entries. The
    // report gives the same number as XML bytes and counts two relationship files.
    std::uint64_t expanded = 0;
    for (const RawEntry& entry : package) expanded += entry.size;
    const ToolRun good = run("--check " + q(write("Good.DOCX", docx)));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "docx: " + std::to_string(docx.size()) + " bytes, 4 entries, " + std::to_string(expanded) +
                            " bytes expanded, " + std::to_string(expanded) + " XML bytes, 2 relationship files\n");

    const ToolRun xlsx = run("--check " + q(write("book.xlsx", build_zip(xlsx_package()))));
    EXPECT_EQ(xlsx.status, 0) << xlsx.err;
    EXPECT_TRUE(xlsx.out.starts_with("xlsx: ")) << xlsx.out;

    // plus adds a stored member named ../evil to an otherwise valid DOCX, and the preflight
    // refuses the whole package.
    const ToolRun traversal = run("--check " + q(write("evil.docx", build_zip(plus(docx_package(), stored("../evil", "x"))))));
    EXPECT_EQ(traversal.status, 1);
    EXPECT_EQ(traversal.err, "OOXMLPreflightError: Office package contains a traversal member.\n");

    // A DOCX checked as a presentation lacks the presentation's parts.
    const ToolRun wrong_kind = run("--check " + q(write("deck.pptx", docx)));
    // The extension, not the content, picks the kind whose parts are required.
    EXPECT_EQ(wrong_kind.err, "OOXMLPreflightError: Office package is missing required parts: ppt/presentation.xml\n");
}

TEST_F(OfficeTool, CompatibilityFormatsGoThroughTheConverterAndThePreflight) {
    const fs::path package = write("package.bin", build_zip(xlsx_package()));
    // The script takes the argument after --outdir as the output directory and the last argument
    // as the input. It then copies the prepared xlsx package there as the input's stem with .xlsx,
    // whatever the input holds.
    const fs::path fake = write("fake-soffice",
                                "#!/bin/sh\n"
                                "for a; do [ -n \"$next\" ] && OUT=\"$a\" && next=; [ \"$a\" = --outdir ] && next=1; LAST=\"$a\"; done\n"
                                "STEM=$(basename \"$LAST\"); cp " + q(package) + " \"$OUT/${STEM%.*}.xlsx\"\n");
    // owner_all sets the mode to 0700 so the script can be executed.
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path sheet = write("Q3 Plan.xls", "legacy");
    // KESTROVA_SOFFICE names the converter. The .xls goes through it and the converted package
    // through the preflight, so the report reads as xlsx.
    const ToolRun converted = run("--check " + q(sheet), "KESTROVA_SOFFICE=" + q(fake));
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(converted.out.starts_with("xlsx: ")) << converted.out;

    // With PATH pointing nowhere and KESTROVA_SOFFICE empty, no converter is found and the check
    // is refused with exit 1.
    const ToolRun missing = run("--check " + q(sheet), "PATH=/nonexistent KESTROVA_SOFFICE=");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "CompatibilityError: This document needs the Kestrova compatibility engine. Install LibreOffice (or set "
              "KESTROVA_SOFFICE to soffice) and try again.\n");
}

TEST_F(OfficeTool, OdtToPlainText) {
    const std::string content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
        "<text:h>Title</text:h><text:p>One<text:tab/>two</text:p></office:text></office:body></office:document-content>";
    // The package holds only a stored mimetype and a deflated content.xml, which is enough for the
    // built-in reader.
    const fs::path odt = write("in.odt", build_zip({stored("mimetype", "application/vnd.oasis.opendocument.text"),
                                                    deflated("content.xml", content)}));
    // Without LibreOffice the built-in extraction reads it.
    const std::string no_converter = "PATH=/nonexistent KESTROVA_SOFFICE= ";
    const ToolRun ok = run(q(odt) + " " + q(dir_ / "out.txt"), no_converter);
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The heading and the paragraph each become a line, text:tab becomes a tab, and no newline
    // follows the last line.
    EXPECT_EQ(slurp(dir_ / "out.txt"), "Title\nOne\ttwo");

    // A package without content.xml is refused, and no output file appears.
    const fs::path bad = write("bad.odt", build_zip({stored("mimetype", "x")}));
    const ToolRun refused = run(q(bad) + " " + q(dir_ / "bad.txt"), no_converter);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "CompatibilityError: ODT content.xml is missing.\n");
    EXPECT_FALSE(fs::exists(dir_ / "bad.txt"));
}

}  // namespace

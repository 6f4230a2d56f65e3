// kestrova-convert on the Writer's office formats: DOCX in and out, PDF out,
// and foreign word-processor formats through LibreOffice (a stand-in script,
// and once the real one), with the .odt fallback.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;

// Env prefix for run. It empties the converter variable and the search path so that no LibreOffice
// can be found. The trailing space keeps it apart from the command.
const std::string NO_LIBREOFFICE = "PATH=/nonexistent KESTROVA_SOFFICE= ";
// The exact standard output expected after every open that goes through a converter.
const std::string CONVERTED_NOTE = "Converted from a foreign/legacy format. Original file was not modified.\n";

// Adds two helpers to ToolTest: a converter script and a reader for PDF metadata.
class WriterOffice : public kestrova_tools_test::ToolTest {
protected:
    // A stand-in for soffice that "converts" by copying `package` to the
    // output name LibreOffice would use.
    std::string fake_soffice(const fs::path& package) {
        // This uses the same argument walk as the slides test, but the copy is named .docx:
        // "report.doc" with --outdir D gives "D/report.docx". Each call writes the same
        // "fake-soffice" file, so a later call replaces the earlier script.
        const fs::path script = write("fake-soffice",
                                      "#!/bin/sh\n"
                                      "for a; do [ -n \"$next\" ] && OUT=\"$a\" && next=; [ \"$a\" = --outdir ] && next=1; "
                                      "LAST=\"$a\"; done\n"
                                      "STEM=$(basename \"$LAST\"); cp " + q(package) + " \"$OUT/${STEM%.*}.docx\"\n");
        // The execute bit lets the tool run the script.
        fs::permissions(script, fs::perms::owner_all);
        // Returned as an env prefix for run, with the trailing space the command needs.
        return "KESTROVA_SOFFICE=" + q(script) + " ";
    }
    // Runs pdfinfo on the file and returns everything it printed, or an empty string if the pipe
    // could not be opened. UTF-8 output lets non-ASCII titles be compared byte for byte.
    std::string pdfinfo(const fs::path& pdf) {
        std::string out;
        FILE* pipe = popen(("pdfinfo -enc UTF-8 " + q(pdf)).c_str(), "r");
        char buffer[4096];
        // Reads in 4096-byte chunks until fread returns 0 at the end of the output. The pipe test
        // ends the loop at once when popen failed.
        for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        if (pipe) pclose(pipe);
        return out;
    }
};

TEST_F(WriterOffice, DocxInAndOut) {
    const fs::path kdoc = write("in.kdoc", R"({"title": "Plan", "text": "Heading\nbody\ttab\n\nend",
        "tags": [{"tag": "heading_1", "start": "1.0", "end": "1.end"}]})");
    // The upper-case .DOCX still selects the DOCX writer, and a native conversion prints nothing.
    const ToolRun written = run(q(kdoc) + " " + q(dir_ / "Plan.DOCX"));
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");

    const ToolRun checked = run("--check " + q(dir_ / "Plan.DOCX"));
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_TRUE(checked.out.starts_with("docx: ")) << checked.out;

    // Text taken out of the DOCX equals the original: the tab, the empty line and the missing
    // final newline are all kept.
    ASSERT_EQ(run(q(dir_ / "Plan.DOCX") + " " + q(dir_ / "out.txt")).status, 0);
    EXPECT_EQ(slurp(dir_ / "out.txt"), "Heading\nbody\ttab\n\nend");
    // Back to .kdoc: the title is the file's name, and no heading survives
    // the plain paragraphs.
    ASSERT_EQ(run(q(dir_ / "Plan.DOCX") + " " + q(dir_ / "back.kdoc")).status, 0);
    const std::string back = slurp(dir_ / "back.kdoc");
    EXPECT_NE(back.find("\"title\": \"Plan\""), std::string::npos) << back;
    EXPECT_NE(back.find("\"tags\": []"), std::string::npos) << back;

    // An existing target whose content must survive a refused conversion.
    const fs::path old = write("old.txt", "old");
    // Bytes that start with "PK" but are not a real package fail the OOXML preflight.
    const ToolRun refused = run(q(write("bad.docx", "PK not really")) + " " + q(old));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("OOXMLPreflightError: ")) << refused.err;
    // The old content is unchanged, so the refusal came before anything was written to the target.
    EXPECT_EQ(slurp(old), "old");
}

TEST_F(WriterOffice, PdfCarriesTheTitleAsReadAndTheAuthor) {
    // The guillemets check that non-ASCII title text reaches the PDF metadata unchanged.
    const fs::path kdoc = write("in.kdoc", R"({"title": "Quarterly «Plan»", "text": "Hello PDF"})");
    const ToolRun native = run(q(kdoc) + " " + q(dir_ / "out.pdf"));
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_EQ(native.err, "");
    const std::string info = pdfinfo(dir_ / "out.pdf");
    // pdfinfo pads field names to a fixed column, hence the run of spaces.
    EXPECT_NE(info.find("Title:           Quarterly «Plan»\n"), std::string::npos) << info;
    // The author is set by the tool; the document has no author field.
    EXPECT_NE(info.find("Author:          Quorvin Works\n"), std::string::npos) << info;

    // A Markdown source has no title field, so the PDF title is the file stem "notes v2", with its
    // space kept and the extension dropped. The upper-case .PDF still writes a PDF.
    ASSERT_EQ(run(q(write("notes v2.md", "# x")) + " " + q(dir_ / "notes.PDF")).status, 0);
    EXPECT_NE(pdfinfo(dir_ / "notes.PDF").find("Title:           notes v2\n"), std::string::npos);
}

TEST_F(WriterOffice, ForeignFormatsThroughConversionAndTheOdtFallback) {
    // A real DOCX made by the tool from plain text. The converter script copies it for every
    // foreign open.
    ASSERT_EQ(run(q(write("source.txt", "Converted text\nsecond")) + " " + q(dir_ / "package.docx")).status, 0);
    const std::string converter = fake_soffice(dir_ / "package.docx");

    const fs::path doc = write("report.doc", "legacy bytes");
    // A .doc has no built-in reader, so this open needs the converter given in the prefix.
    const ToolRun converted = run(q(doc) + " " + q(dir_ / "report.kdoc"), converter);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, CONVERTED_NOTE);
    const std::string kdoc = slurp(dir_ / "report.kdoc");
    EXPECT_NE(kdoc.find("\"title\": \"report\""), std::string::npos) << kdoc;
    EXPECT_NE(kdoc.find("\"text\": \"Converted text\\nsecond\""), std::string::npos) << kdoc;
    // The foreign source is left byte for byte as it was.
    EXPECT_EQ(slurp(doc), "legacy bytes");

    // Without LibreOffice an .odt falls back to the built-in extraction...
    const std::string content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
        "<text:h>Title</text:h><text:p>Body</text:p></office:text></office:body></office:document-content>";
    // Python's zipfile then packs this file with a mimetype entry written first, giving a minimal
    // .odt with one heading and one paragraph.
    write("content.xml", content);
    const std::string zip = "cd " + q(dir_) + " && python3 -c \"import zipfile; z = zipfile.ZipFile('in.odt', 'w'); "
                            "z.writestr('mimetype', 'application/vnd.oasis.opendocument.text'); "
                            "z.write('content.xml'); z.close()\"";
    // The test depends on python3 being on PATH; the zip is built in dir_ because of the cd.
    ASSERT_EQ(std::system(zip.c_str()), 0);
    // With no converter, the .odt goes through the built-in extraction: the heading and the
    // paragraph become two lines.
    const ToolRun fallback = run(q(dir_ / "in.odt") + " " + q(dir_ / "odt.txt"), NO_LIBREOFFICE);
    ASSERT_EQ(fallback.status, 0) << fallback.err;
    EXPECT_EQ(fallback.out, "ODT opened using reduced-fidelity built-in fallback; original was not modified.\n");
    EXPECT_EQ(slurp(dir_ / "odt.txt"), "Title\nBody");
    // ...and the other foreign formats cannot be opened at all.
    const ToolRun missing = run(q(doc) + " " + q(dir_ / "none.kdoc"), NO_LIBREOFFICE);
    // Without a converter, the .doc has no route at all and fails with status 1.
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("CompatibilityError: This document needs the Kestrova compatibility engine."));

    // A conversion whose package fails the check fails the open: no fallback.
    const std::string broken = fake_soffice(write("broken.bin", "not a package"));
    // With a converter present, the .odt goes through it. The failed preflight of its output is
    // reported as is, and the tool does not fall back to the built-in reader.
    const ToolRun refused = run(q(dir_ / "in.odt") + " " + q(dir_ / "refused.txt"), broken);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("OOXMLPreflightError: ")) << refused.err;
    // No partial text file is left behind.
    EXPECT_FALSE(fs::exists(dir_ / "refused.txt"));
}

// Needs pandoc and an installed LibreOffice. There is no env prefix, so the tool looks for soffice
// on its own.
TEST_F(WriterOffice, RealLibreOfficeOpensAnOdt) {
    // pandoc writes the .odt, the installed LibreOffice converts it to DOCX.
    const fs::path md = write("story.md", "# Kapitel eins\n\nText mit Umlauten: äöü.\n\n## Abschnitt\n\nEnde.\n");
    ASSERT_EQ(std::system(("pandoc -o " + q(dir_ / "story.odt") + " " + q(md)).c_str()), 0);
    const ToolRun converted = run(q(dir_ / "story.odt") + " " + q(dir_ / "story.kdoc"));
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, CONVERTED_NOTE);
    const std::string kdoc = slurp(dir_ / "story.kdoc");
    // Headings and paragraphs become one line each, and the umlauts are kept as UTF-8 in the JSON.
    EXPECT_NE(kdoc.find("\"text\": \"Kapitel eins\\nText mit Umlauten: äöü.\\nAbschnitt\\nEnde.\""), std::string::npos)
        << kdoc;
    EXPECT_NE(kdoc.find("\"tag\": \"heading_2\",\n      \"start\": \"3.0\""), std::string::npos) << kdoc;
}

}  // namespace

/*
 * Checks the package layer from both ends: PackageWriter turns XML and binary parts into zip bytes
 * and refuses oversized or repeated parts as they are added, and OOXMLPackage reads prepared bytes
 * back by part name. A helper rewrites a finished package so every member inside a folder carries
 * a "." step, and the Writer, Sheets and Slides file entry points must still read it as the plain
 * package. The last test covers how relationship targets map to part names. Every input is built
 * in memory, then passed through prepare_ooxml or handed straight to OOXMLPackage.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ooxml/docx_writer.h"
#include "ooxml/package.h"
#include "ooxml/pptx_deck.h"
#include "ooxml/xlsx_writer.h"
#include "support/packages.h"
#include "ooxml_preflight/preflight.h"
#include "platform/platform.h"
#include "sheets/files/workbook_open.h"
#include "slides/files/presentation_files.h"
#include "support/temp_dir.h"
#include "writer/files/writer_open.h"

namespace kestrova::ooxml {
namespace {

using sheets::open_workbook_file;
using sheets::OpenedWorkbook;
using slides::open_presentation;
using slides::OpenedDeck;
using writer::read_writer_file;

// The override gives word/document.xml the main-document content type, which is the part
// main_part() is expected to report in the first test.
const char* CONTENT_TYPES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";
// A single officeDocument relationship from the package root to word/document.xml; with
// CONTENT_TYPES it makes the smallest docx these tests build.
const char* ROOT_RELS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"word/document.xml\"/></Relationships>";

// Tests supply only the paragraphs. The w:document and w:body wrappers add two more elements to
// every part built here, which counts against max_xml_nodes.
std::string document_with(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>";
}

// Runs the docx preflight at its default limits and returns the package that OOXMLPackage is
// constructed from.
PreparedOOXML prepare(std::string bytes) {
    return prepare_ooxml(std::make_shared<const std::string>(std::move(bytes)), "docx");
}

TEST(PackageWriter, WritesWhatThePreflightAcceptsAndTheReaderReadsBack) {
    std::string body;
    // Twenty thousand empty paragraphs deflate far beyond the ratio limit.
    for (int i = 0; i < 20000; ++i) body += "<w:p/>";
    body += "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>";
    PackageWriter writer;
    writer.add_xml("[Content_Types].xml", CONTENT_TYPES);
    writer.add_xml("_rels/.rels", ROOT_RELS);
    writer.add_xml("word/document.xml", document_with(body));
    // The writer's own output must pass the preflight, even though the 20,000 repeated paragraphs
    // make the part highly compressible.
    const PreparedOOXML prepared = prepare(writer.finish());

    const OOXMLPackage package(prepared);
    EXPECT_EQ(package.main_part(), "word/document.xml");
    // Exactly the three parts added are listed, so finish() adds no members of its own.
    EXPECT_EQ(package.names().size(), 3u);
    // Name lookup ignores case: the mixed-case spelling finds the member stored as
    // word/document.xml.
    EXPECT_TRUE(package.contains("WORD/Document.xml"));
    const pugi::xml_document document = package.parse("word/document.xml");
    // document_element is w:document and its first child is w:body, so last_child is the space
    // paragraph appended after the 20,000 empty ones.
    const pugi::xml_node last = document.document_element().first_child().last_child();
    EXPECT_EQ(std::string(last.child("w:r").child("w:t").text().get()), " ");
    // A part that is absent throws instead of returning empty bytes.
    EXPECT_THROW(package.read("word/missing.xml"), OOXMLReadError);
}

TEST(PackageWriter, RefusesPartsBeyondThePreflightLimits) {
    OOXMLLimits limits;
    // Eleven empty paragraphs already exceed ten nodes, before counting the w:document and w:body
    // wrappers.
    limits.max_xml_nodes = 10;
    // 5,000 characters of text exceed 4,096 bytes while using only a few nodes, so the second
    // refusal comes from the byte limit alone.
    limits.max_xml_bytes = 4096;
    PackageWriter writer(limits);
    std::string paragraphs;
    for (int i = 0; i < 11; ++i) paragraphs += "<w:p/>";
    // add_xml checks the limits itself, so an oversized part throws at once rather than at
    // finish().
    EXPECT_THROW(writer.add_xml("word/document.xml", document_with(paragraphs)), OOXMLWriteError);
    EXPECT_THROW(writer.add_xml("word/big.xml", document_with(std::string(5000, 'x'))), OOXMLWriteError);
    writer.add_xml("word/ok.xml", "<a><!-- <b/><c/> --><![CDATA[<d/>]]></a>");
    // Once a name has been added, adding it again throws, even when the new content is within both
    // limits.
    EXPECT_THROW(writer.add_xml("word/ok.xml", "<a/>"), OOXMLWriteError);
}

// The reader applies the name rules itself, to the names as the central
// directory stores them, whatever the payload it is handed.
TEST(OOXMLPackage, RefusesPayloadsTheCheckWouldRefuse) {
    using namespace testing_zip;
    // The label names the case in failure messages, and message is the exact error text expected.
    struct Case {
        const char* label;
        Package package;
        std::string message;
    };
    // The length 22 keeps the NUL and ".png" in the name: 17 characters for word/document.xml,
    // plus 1 for the NUL and 4 for ".png". In the second case, a Unicode-path extra field gives a
    // different name from the one the central directory stores.
    const std::vector<Case> cases = {
        {"NUL in a name", plus(docx_package(), stored(std::string("word/document.xml\0.png", 22), "<a/>")),
         "Office package contains an invalid member name."},
        {"directory name differs from the reader's",
         plus(docx_package(), with_unicode_path(stored("word/a.bin", "x"), "word/b.bin")),
         "Office package part (package) is not readable XML: Zip archive inconsistent"},
    };
    for (const Case& c : cases) {
        // Built with an empty preflight report and without calling prepare_ooxml, so any refusal
        // here comes from OOXMLPackage's own constructor.
        const PreparedOOXML unchecked(std::make_shared<const std::string>(build_zip(c.package)), OOXMLPreflightReport{});
        try {
            const OOXMLPackage package(unchecked);
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const InvalidValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.label;
        }
    }
}

// The same package with every member in a folder stored with a "." step
// before its last component ("word/document.xml" as "word/./document.xml"),
// which the package check accepts under the plain name.
std::string with_dot_steps(const std::string& package) {
    zip_error_t error;
    zip_error_init(&error);
    // With freep set to 0 the source does not own the bytes; the package string outlives it.
    zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // When opening fails, nothing has taken over the source, so it is freed here before returning
    // an empty string.
    if (archive == nullptr) {
        zip_source_free(source);
        ADD_FAILURE() << "not a package";
        return {};
    }
    std::vector<testing_zip::RawEntry> entries;
    // zip_get_num_entries returns a signed count, so it is cast to match the unsigned index.
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0)); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        // stat.size is the uncompressed size, so the buffer holds the whole member after
        // zip_fread.
        std::string data(static_cast<std::size_t>(stat.size), '\0');
        zip_file_t* member = zip_fopen_index(archive, i, 0);
        zip_fread(member, data.data(), data.size());
        zip_fclose(member);
        std::string name = stat.name;
        const std::size_t slash = name.rfind('/');
        // "/." goes in front of the last slash: "word/document.xml" becomes "word/./document.xml",
        // and "_rels/.rels" becomes "_rels/./.rels". Names with no slash, such as
        // "[Content_Types].xml", stay unchanged.
        if (slash != std::string::npos) name.insert(slash, "/.");
        entries.push_back(testing_zip::stored(std::move(name), std::move(data)));
    }
    // The archive was opened read-only; zip_discard closes it and also releases the source it took
    // over.
    zip_discard(archive);
    return testing_zip::build_zip(entries);
}

// Read through the entry points the Writer, Sheets, Slides and the
// conversion tool use, a package with "." steps reads as the plain one.
TEST(OOXMLPackage, MembersStoredWithDotStepsAreFoundUnderTheirCanonicalNames) {
    namespace fs = std::filesystem;
    const kestrova::test::TempDir temp;
    const fs::path& dir = temp.path();
    // Each package is saved to disk and opened by path, so the file entry points are exercised
    // rather than the in-memory readers.
    const auto write = [&dir](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    KestrovaDocument document;
    document.text = "First paragraph\nSecond paragraph";
    const std::string docx = with_dot_steps(write_docx(document).bytes);
    // Confirms the renaming happened; otherwise the read below would only test the plain package.
    ASSERT_NE(docx.find("word/./document.xml"), std::string::npos);
    EXPECT_EQ(read_writer_file(write("dotted.docx", docx)).document.text, document.text);

    sheets::WorkbookModel book;
    book.sheet(0).set("A1", "5");
    // raw() must return the formula text itself, not its evaluated result.
    book.sheet(0).set("B2", "=A1*2");
    const std::string xlsx = with_dot_steps(xlsx_bytes(book));
    ASSERT_NE(xlsx.find("xl/./workbook.xml"), std::string::npos);
    const OpenedWorkbook workbook = open_workbook_file(write("dotted.xlsx", xlsx));
    EXPECT_EQ(workbook.workbook.sheet(0).raw("A1"), "5");
    EXPECT_EQ(workbook.workbook.sheet(0).raw("B2"), "=A1*2");

    slides::DeckModel deck;
    slides::SlideModel first;
    first.title = "Opening";
    first.body = "Point";
    slides::SlideModel second;
    second.title = "Close";
    deck.slides() = {first, second};
    const std::string pptx = with_dot_steps(export_pptx(deck));
    ASSERT_NE(pptx.find("ppt/./presentation.xml"), std::string::npos);
    const OpenedDeck opened = open_presentation(write("dotted.pptx", pptx));
    ASSERT_EQ(opened.deck.slides().size(), 2u);
    EXPECT_EQ(opened.deck.slides()[0].title, "Opening");
    EXPECT_EQ(opened.deck.slides()[0].body, "Point");
    EXPECT_EQ(opened.deck.slides()[1].title, "Close");
}

TEST(Targets, ResolveRelativeToTheSourcePart) {
    struct Case {
        const char* source;
        const char* target;
        const char* expected;
    };
    for (const Case& c : {Case{"", "word/document.xml", "word/document.xml"},
                          Case{"word/document.xml", "media/a%20b.png", "word/media/a b.png"},
                          Case{"ppt/slides/slide1.xml", "../media/image1.png", "ppt/media/image1.png"},
                          Case{"ppt/slides/slide1.xml", "/ppt/notesSlides/n1.xml", "ppt/notesSlides/n1.xml"}}) {
        // An empty source resolves from the package root. Otherwise the target is taken relative
        // to the source part's folder and percent-decoded (%20 becomes a space). ".." climbs from
        // ppt/slides to ppt, and a leading "/" starts from the root with the slash dropped.
        EXPECT_EQ(resolve_target(c.source, c.target), c.expected) << c.source << " + " << c.target;
    }
    // The rels part sits in a _rels folder beside the source, with ".rels" appended to its name;
    // an empty source gives the root _rels/.rels.
    EXPECT_EQ(rels_part_for("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(rels_part_for(""), "_rels/.rels");
}

}  // namespace
}  // namespace kestrova::ooxml

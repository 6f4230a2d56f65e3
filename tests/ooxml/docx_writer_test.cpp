// The DOCX writer: one plain paragraph per line, and only packages that our
// own package check and reader accept.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ooxml/docx_reader.h"
#include "ooxml/docx_writer.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace kestrova::ooxml {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

PreparedOOXML check(std::string bytes) {
    return prepare_ooxml(std::make_shared<const std::string>(std::move(bytes)), "docx");
}

KestrovaDocument doc(std::string text, std::string title = "T") {
    KestrovaDocument document;
    document.title = std::move(title);
    document.text = std::move(text);
    return document;
}

TEST(DocxWriter, SplitsLinesAtEveryBoundary) {
    const struct {
        std::string text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"a\n\n", {"a", ""}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\vb\fc\x1C" "d\x1D" "e\x1E" "f", {"a", "b", "c", "d", "e", "f"}},
        {"a\u0085b\u2028c\u2029d\u2029", {"a", "b", "c", "d"}},
        // A page break (LF, FF, LF) leaves two empty paragraphs.
        {"before\n\f\nafter", {"before", "", "", "after"}},
        // Near misses of the multi-byte boundaries are text.
        {"\u00C5\u2027x", {"\u00C5\u2027x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_docx_lines(c.text), c.lines) << c.text;
}

TEST(DocxWriter, WritesPlainParagraphsThatReadBack) {
    KestrovaDocument document = doc("Heading\tline\nsecond  <&> \"q\"\n\nlast", "Résumé & <Co>");
    document.tags.push_back({"heading_1", "1.0", "1.end", {}});
    const DocxOutput written = write_docx(document);
    EXPECT_EQ(written.replaced, 0u);
    const PreparedOOXML prepared = check(written.bytes);
    const KestrovaDocument back = read_docx(prepared, "x");
    EXPECT_EQ(back.text, document.text);
    // No formatting is written: the heading is a plain paragraph.
    EXPECT_TRUE(back.tags.empty());

    const OOXMLPackage package(prepared);
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                             "word/styles.xml", "docProps/core.xml"}) {
        EXPECT_TRUE(package.contains(part)) << part;
    }
    const pugi::xml_document core = package.parse("docProps/core.xml");
    EXPECT_EQ(std::string(core.document_element().child("dc:title").text().get()), "Résumé & <Co>");
    for (const DocxParagraph& paragraph : read_docx_paragraphs(package)) EXPECT_EQ(paragraph.style_name, "Normal");
}

TEST(DocxWriter, CharactersXmlForbidsBecomeReplacementCharacters) {
    // C0 controls other than TAB/LF/CR, U+FFFE, U+FFFF and broken UTF-8;
    // VT, FF and the separators are line boundaries, not text.
    const KestrovaDocument document = doc(std::string("a\x01" "b\x1F" "c\uFFFE\uFFFF") + "d\xC3" + "e\x7F" + "\x00z"s,
                                          std::string("t\x02") + "itle");
    const DocxOutput written = write_docx(document);
    // Six in the text and one in the title, each counted once.
    EXPECT_EQ(written.replaced, 7u);
    const PreparedOOXML prepared = check(written.bytes);
    EXPECT_EQ(read_docx(prepared, "x").text, "a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFDe\x7F\uFFFDz");
    const OOXMLPackage package(prepared);
    EXPECT_EQ(std::string(package.parse("docProps/core.xml").document_element().child("dc:title").text().get()),
              "t\uFFFDitle");
}

TEST(DocxWriter, LongRunsOfEmptyParagraphsPassOurOwnCheck) {
    // About 340:1 when deflated: beyond the check's ratio limit, so stored.
    const std::string text(20000, '\n');
    const PreparedOOXML prepared = check(write_docx(doc(text)).bytes);
    EXPECT_EQ(read_docx(prepared, "x").text, std::string(19999, '\n'));
}

TEST(DocxWriter, DocumentsBeyondTheCheckLimitsAreRefusedBeforeWriting) {
    const kestrova::test::TempDir temp;
    const fs::path& dir = temp.path();
    const fs::path out = dir / "old.docx";
    std::ofstream(out, std::ios::binary) << "previous content";

    // Three elements per line: 170,000 lines pass the element limit.
    std::string many;
    for (int i = 0; i < 170000; ++i) many += "x\n";
    try {
        save_docx(doc(many), out);
        ADD_FAILURE() << "too many elements were written";
    } catch (const OOXMLWriteError& e) {
        EXPECT_STREQ(e.what(),
                     "The document is too large to save in this format: part word/document.xml would exceed 500000 elements.");
    }
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // The boundary, under smaller limits: five elements frame the body and
    // each line takes three, so 331 lines fit in 1000 elements and 332 do not.
    OOXMLLimits limits;
    limits.max_xml_nodes = 1000;
    std::string fits;
    for (int i = 0; i < 331; ++i) fits += "z\n";
    const std::string package = write_docx(doc(fits), limits).bytes;
    EXPECT_NO_THROW(prepare_ooxml(std::make_shared<const std::string>(package), "docx", limits));
    EXPECT_THROW(write_docx(doc(fits + "z"), limits), OOXMLWriteError);
}

}  // namespace
}  // namespace kestrova::ooxml

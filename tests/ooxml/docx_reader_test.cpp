// The DOCX reader: top-level body paragraphs as lines, heading ranges from
// the paragraph styles' names, only ever on a checked package.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ooxml/docx_reader.h"
#include "ooxml/docx_scan.h"
#include "support/packages.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace kestrova::ooxml {
namespace {

namespace fs = std::filesystem;
using namespace kestrova::testing_zip;

const std::string W = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string document_xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + W + "><w:body>" + body + "</w:body></w:document>";
}

// A style of each (id, stored name) pair; the first is the default.
std::string styles_xml(const std::vector<std::pair<std::string, std::string>>& styles) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles " + W + ">";
    bool first = true;
    for (const auto& [id, name] : styles) {
        out += "<w:style w:type=\"paragraph\"" + std::string(first ? " w:default=\"1\"" : "") + " w:styleId=\"" + id +
               "\"><w:name w:val=\"" + name + "\"/></w:style>";
        first = false;
    }
    // A character style with a heading's name is not a paragraph style.
    out += "<w:style w:type=\"character\" w:styleId=\"CharHead\"><w:name w:val=\"Heading 1\"/></w:style>";
    return out + "</w:styles>";
}

std::string docx(const std::string& body, const std::string& styles = "") {
    Package package = docx_package(styles.empty() ? relationships("")
                                                  : relationships(relationship("rId1", "styles", "styles.xml")));
    package = with(std::move(package), deflated("word/document.xml", document_xml(body)));
    if (!styles.empty()) package = plus(std::move(package), deflated("word/styles.xml", styles));
    return build_zip(package);
}

SharedBytes bytes(std::string data) { return std::make_shared<const std::string>(std::move(data)); }

std::string para(const std::string& content, const std::string& style = "") {
    const std::string properties = style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
    return "<w:p>" + properties + content + "</w:p>";
}

std::string run(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }

TEST(DocxReader, ReadsTheTextOfTopLevelParagraphsOnly) {
    const std::string body =
        para(run("one ") + "<w:r><w:t>two</w:t><w:tab/><w:t>three</w:t></w:r>") +
        para("<w:hyperlink w:anchor=\"x\">" + run("link") + "</w:hyperlink>" + "<w:ins w:id=\"1\">" + run(" inserted") +
             "</w:ins><w:del w:id=\"2\"><w:r><w:delText>deleted</w:delText></w:r></w:del>" +
             "<w:moveFrom w:id=\"3\">" + run("moved away") + "</w:moveFrom>") +
        // Breaks of every type, page breaks included, and carriage returns.
        para("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:br w:type=\"page\"/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r>") +
        "<w:tbl><w:tr><w:tc>" + para(run("in a table")) + "</w:tc></w:tr></w:tbl>" +
        "<w:sdt><w:sdtContent>" + para(run("in a block control")) + "</w:sdtContent></w:sdt>" +
        // Alternate content repeats its runs: neither copy is read, nor a text box.
        para(run("kept") +
             "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
             "<mc:Choice Requires=\"wps\">" + run("choice") + "</mc:Choice><mc:Fallback>" + run("fallback") +
             "</mc:Fallback></mc:AlternateContent>") +
        para("") + para(run("  spaced  &amp; &lt;escaped&gt;  "));
    const KestrovaDocument document = load_docx(bytes(docx(body)));
    EXPECT_EQ(document.text, "one two\tthree\nlink inserted\na\nb\nc\nd\nkept\n\n  spaced  & <escaped>  ");
    EXPECT_EQ(document.title, "Imported Document");
    EXPECT_TRUE(document.tags.empty());
}

TEST(DocxReader, HeadingRangesFollowTheStyleNames) {
    const std::string styles = styles_xml({{"Normal", "Normal"},
                                           {"Heading1", "heading 1"},  // built-in names are stored in lower case
                                           {"H2", "Heading 2"},
                                           {"Heading3", "heading 3"},
                                           {"Heading4", "heading 4"},
                                           {"Title", "Title"},
                                           {"Custom", "Heading Special 2"},
                                           {"Lower", "headingx 1"},
                                           {"Spaces", "Heading  3 "}});
    const std::string body = para(run("h1"), "Heading1") + para(run("h2"), "H2") + para(run("h3"), "Heading3") +
                             para(run("h4"), "Heading4") + para(run("title"), "Title") + para(run("custom"), "Custom") +
                             para(run("lower"), "Lower") + para(run("spaces"), "Spaces") +
                             para(run("unknown id"), "Nowhere") + para(run("char"), "CharHead") + para(run("plain"));
    const KestrovaDocument document = load_docx(bytes(docx(body, styles)));
    const std::vector<TagRange> expected = {
        {"heading_1", "1.0", "1.end", {}}, {"heading_2", "2.0", "2.end", {}}, {"heading_3", "3.0", "3.end", {}},
        {"heading_2", "6.0", "6.end", {}}, {"heading_3", "8.0", "8.end", {}},
    };
    EXPECT_EQ(document.tags, expected);

    // Without a styles part the built-in heading ids still count.
    const KestrovaDocument unstyled = load_docx(bytes(docx(para(run("x"), "Heading2") + para(run("y"), "Heading4"))));
    EXPECT_EQ(unstyled.tags, (std::vector<TagRange>{{"heading_2", "1.0", "1.end", {}}}));
}

TEST(DocxReader, HeadingsLandOnTheirLinesAfterSoftBreaks) {
    const std::string styles = styles_xml({{"Normal", "Normal"}, {"Heading1", "heading 1"}, {"Heading2", "heading 2"}});
    const std::string body = para("<w:r><w:t>one</w:t><w:br/><w:t>two</w:t></w:r>") +
                             para("<w:r><w:t>head</w:t><w:br/><w:t>ing</w:t><w:cr/><w:t>end</w:t></w:r>", "Heading1") +
                             para(run("after"), "Heading2");
    const KestrovaDocument document = load_docx(bytes(docx(body, styles)));
    EXPECT_EQ(document.text, "one\ntwo\nhead\ning\nend\nafter");
    EXPECT_EQ(document.tags, (std::vector<TagRange>{{"heading_1", "3.0", "5.end", {}}, {"heading_2", "6.0", "6.end", {}}}));
}

TEST(DocxReader, TitleFromTheCallerTheFileNameOrTheDefault) {
    const kestrova::test::TempDir temp;
    const fs::path& dir = temp.path();
    std::ofstream(dir / "Quarterly Report.v2.DOCX", std::ios::binary) << docx(para(run("x")));
    EXPECT_EQ(load_docx(dir / "Quarterly Report.v2.DOCX").title, "Quarterly Report.v2");
    EXPECT_EQ(load_docx(dir / "Quarterly Report.v2.DOCX", "Given").title, "Given");
    EXPECT_EQ(load_docx(dir / "Quarterly Report.v2.DOCX", "").title, "Imported Document");
    EXPECT_EQ(load_docx(bytes(docx(para(run("x")))), "From bytes").title, "From bytes");
    EXPECT_THROW(load_docx(dir / "missing.docx"), std::system_error);
}

TEST(DocxReader, RefusalsOfThePackageCheckReachTheCaller) {
    EXPECT_THROW(load_docx(bytes("not a zip")), OOXMLPreflightError);
    // A workbook is not a word-processing package.
    EXPECT_THROW(load_docx(bytes(build_zip(xlsx_package()))), OOXMLPreflightError);
    const std::string with_doctype = "<?xml version=\"1.0\"?><!DOCTYPE x []><w:document " + W + "><w:body/></w:document>";
    EXPECT_THROW(load_docx(bytes(build_zip(with(docx_package(), deflated("word/document.xml", with_doctype))))),
                 OOXMLPreflightError);
}

TEST(DocxReader, OnePassScanAgreesWithTheTree) {
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    const struct {
        std::string body;
        std::vector<docx_detail::RawParagraph> paragraphs;
    } cases[] = {
        {"<w:p><w:r><w:t>a &amp; &lt;b&gt; &quot;&apos; &#65;&#x42;&#x20AC;&#128512;</w:t></w:r></w:p>",
         {{"a & <b> \"' AB\u20AC\U0001F600", ""}}},
        {"<w:p><w:r><w:t>x<![CDATA[<&>\r\n]]>y<!-- <w:t>no</w:t> --><?pi <w:t>?>z</w:t></w:r></w:p>",
         {{"x<&>\nyz", ""}}},
        {"<w:p><w:r><w:t>one\r\ntwo\rthree</w:t></w:r></w:p>", {{"one\ntwo\nthree", ""}}},
        {"<w:p w:x=\"a>b\" w:y='c/>'><w:pPr><w:pStyle w:other=\"q\" w:val=\"A&amp;B\r\nC\"/></w:pPr>"
         "<w:pPr><w:pStyle w:val=\"second\"/></w:pPr><w:r><w:t>t</w:t></w:r></w:p><w:p/><w:p></w:p>",
         {{"t", "A&B C"}, {"", ""}, {"", ""}}},
        {"<w:p><w:r><w:t>a</w:t><w:drawing><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent>"
         "</w:drawing><w:t xml:space=\"preserve\">  </w:t></w:r><w:r><w:t>b<w:x>c</w:x>d</w:t></w:r></w:p>",
         {{"a  bd", ""}}},
        {"<w:p><w:r><w:t>1</w:t></w:r></w:p></w:body><w:body><w:p><w:r><w:t>2</w:t></w:r></w:p>", {{"1", ""}}},
    };
    for (const auto& c : cases) {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document " + ns + ">\n<w:body>" + c.body +
                                "</w:body></w:document>";
        const auto scanned = docx_detail::scan_body_paragraphs(xml);
        ASSERT_TRUE(scanned) << c.body;
        EXPECT_EQ(*scanned, c.paragraphs) << c.body;
        std::string copy = xml;
        EXPECT_EQ(docx_detail::tree_body_paragraphs(copy, "word/document.xml"), c.paragraphs) << c.body;
    }
    // Parts in other encodings are left to the tree, which reads them.
    const std::u16string utf16 = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><document><body><p><r><t>\u00E9t\u00E9</t></r></p>"
                                 u"</body></document>";
    std::string bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
    EXPECT_FALSE(docx_detail::scan_body_paragraphs(bytes));
    EXPECT_FALSE(docx_detail::scan_body_paragraphs("<?xml version='1.0' encoding='ISO-8859-1'?><a/>"));
    EXPECT_EQ(docx_detail::tree_body_paragraphs(bytes, "word/document.xml"),
              (std::vector<docx_detail::RawParagraph>{{"\u00E9t\u00E9", ""}}));
}

// One start tag with thousands of attributes (as a crafted part may hold) is
// read once while looking for its end, not once per attribute.
TEST(DocxReader, ScanReadsEachTagOnce) {
    std::string tag = "<w:p";
    for (int i = 0; i < 20000; ++i) tag += " w:a" + std::to_string(i) + "=\"v\" w:b" + std::to_string(i) + "='w'";
    const std::string xml = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                            tag + "><w:r><w:t>kept</w:t></w:r></w:p></w:body></w:document>";
    docx_detail::ScanWork work;
    const auto scanned = docx_detail::scan_body_paragraphs(xml, &work);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(*scanned, (std::vector<docx_detail::RawParagraph>{{"kept", ""}}));
    EXPECT_LE(work.tag_bytes, xml.size());
}

TEST(DocxReader, StyleNamesInDisplayForm) {
    const struct {
        const char* stored;
        const char* shown;
        const char* tag;
    } cases[] = {
        {"heading 1", "Heading 1", "heading_1"}, {"heading 9", "Heading 9", ""}, {"caption", "Caption", ""},
        {"Heading 3", "Heading 3", "heading_3"}, {"HEADING 1", "HEADING 1", ""}, {"Heading1", "Heading1", ""},
        {"Heading\t2", "Heading\t2", "heading_2"}, {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_style_name(c.stored), c.shown) << c.stored;
        EXPECT_EQ(heading_tag_for_style(display_style_name(c.stored)), c.tag) << c.stored;
    }
}

}  // namespace
}  // namespace kestrova::ooxml

// The plain-text fallback for .odt files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "compatibility/odt_text.h"
#include "support/raw_zip.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace {

using namespace kestrova;
using namespace kestrova::testing_zip;
namespace fs = std::filesystem;

// Opening tags of a content.xml document that declares the office, text and draw namespaces. Each
// case body goes between this and OFFICE_CLOSE, so the frame case can use draw: elements.
const std::string OFFICE_OPEN =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\"><office:body><office:text>";
const std::string OFFICE_CLOSE = "</office:text></office:body></office:document-content>";

// Builds ZIP packages in the fixture's temporary folder and runs extract_odt_text on them. Every
// helper call writes a new file, so cases within one test never overwrite each other.
class OdtText : public kestrova::test::TempDirTest {
protected:
    fs::path write_zip(const std::vector<RawEntry>& entries) {
        // counter_ numbers the files doc0.odt, doc1.odt and so on, one per call.
        const fs::path path = dir_ / ("doc" + std::to_string(counter_++) + ".odt");
        std::ofstream(path, std::ios::binary) << build_zip(entries);
        return path;
    }
    // A minimal package: a stored mimetype member and a deflated content.xml that wraps body in
    // OFFICE_OPEN and OFFICE_CLOSE.
    fs::path odt(const std::string& body) {
        return write_zip({stored("mimetype", "application/vnd.oasis.opendocument.text"),
                          deflated("content.xml", OFFICE_OPEN + body + OFFICE_CLOSE)});
    }
    // Runs the extraction expecting a std::runtime_error, through the alias below, and yields its
    // text for comparison with the exact refusal message.
    std::string refusal(const fs::path& path) {
        return kestrova::test::error_of<CompatibilityErrorBase>([&] { extract_odt_text(path); });
    }
    using CompatibilityErrorBase = std::runtime_error;
    int counter_ = 0;
};

TEST_F(OdtText, ParagraphsAndHeadingsOnePerLine) {
    std::string spaces_outside_paragraphs;
    // 64 elements each claim 67108864 spaces, 4294967296 in all. None of them sits in a paragraph,
    // so the expected text is just Kept.
    for (int i = 0; i < 64; ++i) spaces_outside_paragraphs += "<text:s text:c=\"67108864\"/>";
    struct Case {
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        // A heading and two paragraphs, one of them empty, give two lines.
        {"<text:h text:outline-level=\"1\">Title</text:h><text:p>  Body  </text:p><text:p> </text:p>", "Title\nBody"},
        // White-space elements give their characters instead of gluing words.
        {"<text:p>Body with a tab<text:tab/>here</text:p>", "Body with a tab\there"},
        {"<text:p>a<text:s/>b<text:s text:c=\"3\"/>c<text:line-break/>d</text:p>", "a b   c\nd"},
        // A paragraph in a frame: inside the outer one, and again on its own.
        {"<text:p>Outer <draw:frame><draw:text-box><text:p>Inner</text:p></draw:text-box></draw:frame>end</text:p>",
         "Outer Innerend\nInner"},
        // Deleted text kept for tracked changes is not document text.
        {"<text:tracked-changes><text:changed-region><text:deletion><text:p>Gone</text:p></text:deletion>"
         "</text:changed-region></text:tracked-changes><text:p>Kept<text:span> text</text:span></text:p>",
         "Kept text"},
        {"<text:list><text:list-item><text:p>Item &amp; more</text:p></text:list-item></text:list>", "Item & more"},
        // Spaces outside any paragraph, or in deleted text, add nothing and
        // are not held against the text limit, however many they claim.
        {spaces_outside_paragraphs + "<text:p>Kept</text:p>", "Kept"},
        {"<text:s text:c=\"67108865\"/><text:p>Kept</text:p>", "Kept"},
        {"<text:tracked-changes><text:changed-region><text:deletion><text:p><text:s text:c=\"67108865\"/></text:p>"
         "</text:deletion></text:changed-region></text:tracked-changes><text:p>Kept</text:p>",
         "Kept"},
    };
    // The body is streamed with a failure so the failing case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(extract_odt_text(odt(c.body)), c.text) << c.body;
}

TEST_F(OdtText, HostileContentIsInvalid) {
    std::string deep;
    // 300 levels of nested spans are refused even though the text is a single character.
    for (int i = 0; i < 300; ++i) deep += "<text:span>";
    deep += "x";
    for (int i = 0; i < 300; ++i) deep += "</text:span>";
    std::string many = "<text:p>";
    // 500001 space elements in a single paragraph are refused.
    for (int i = 0; i < 500001; ++i) many += "<text:s/>";
    many += "</text:p>";
    // Nested paragraphs repeat their text once per level: bounded by the text limit.
    std::string nested;
    // 200 nested paragraphs around 400000 characters repeat that text once per level, 200 × 400000
    // = 80000000 characters, which the text limit refuses.
    for (int i = 0; i < 200; ++i) nested += "<text:p>";
    nested += std::string(400000, 'x');
    for (int i = 0; i < 200; ++i) nested += "</text:p>";
    const std::vector<fs::path> files = {
        write_zip({stored("content.xml", "<!DOCTYPE d><d/>")}),
        write_zip({stored("content.xml", "<!DOCTYPE d [<!ENTITY e \"x\">]><d>&e;</d>")}),
        write_zip({stored("content.xml", "<d><e></d>")}),
        odt(deep),
        write_zip({deflated("content.xml", OFFICE_OPEN + many + OFFICE_CLOSE)}),
        write_zip({deflated("content.xml", OFFICE_OPEN + nested + OFFICE_CLOSE)}),
        odt("<text:p><text:s text:c=\"99999999999\"/></text:p>"),
        // Spaces in a paragraph count against the text limit, once per open paragraph.
        odt("<text:p><text:s text:c=\"40000000\"/><text:s text:c=\"40000000\"/></text:p>"),
        odt("<text:p><text:p><text:s text:c=\"40000000\"/></text:p></text:p>"),
    };
    // Malformed XML, a doctype with or without entity declarations, too deep nesting, too many
    // elements, too much text, and a space count beyond 32-bit range all give this same message.
    for (const fs::path& file : files) EXPECT_EQ(refusal(file), "ODT content XML is invalid.") << file;
}

TEST_F(OdtText, PackageMembersAreChecked) {
    // A valid content.xml, reused by the cases that must get past the member checks.
    const RawEntry content = stored("content.xml", OFFICE_OPEN + "<text:p>x</text:p>" + OFFICE_CLOSE);
    RawEntry link = stored("Pictures/a.png", "/etc/passwd");
    // The upper 16 bits of the ZIP external attributes carry the Unix mode, and 0120777 marks a
    // symbolic link. It is refused even though its member comes after content.xml.
    link.external = 0120777u << 16;
    RawEntry big = deflated("content.xml", std::string(100, ' '));
    // The declared size of 33554433 is refused on its own, although only 100 bytes are stored.
    big.size = 33554433;
    RawEntry lying = deflated("content.xml", "<d>" + std::string(33554433, ' ') + "</d>");
    // Declares 100 bytes but inflates to 3 + 33554433 + 4 = 33554440, so the real inflated size is
    // checked as well as the declared one.
    lying.size = 100;
    std::vector<RawEntry> crowd;
    // 4097 empty members, refused as too many.
    for (int i = 0; i < 4097; ++i) crowd.push_back(stored("m" + std::to_string(i), ""));
    struct Case {
        std::vector<RawEntry> entries;
        std::string message;
    };
    // Content.xml next to content.xml counts as a duplicate, so names are compared without regard
    // to case. The name with an embedded NUL needs the explicit length 16 to keep the bytes after
    // it. A Unicode-path field naming b.bin over a.bin makes the archive unreadable.
    const std::vector<Case> cases = {
        {{stored("Content.xml", "<a/>"), content}, "ODT contains duplicate package members."},
        {{stored("mimetype", "x")}, "ODT content.xml is missing."},
        {{stored("a\\b", "x"), content}, "Unsafe OpenDocument member name."},
        {{stored(std::string("content.xml\0.png", 16), "x"), content}, "Unsafe OpenDocument member name."},
        {{with_unicode_path(stored("a.bin", "x"), "b.bin"), content},
         "ODT package is not a readable ZIP archive: Zip archive inconsistent"},
        {{stored("/abs", "x"), content}, "Unsafe OpenDocument member path."},
        {{stored("a/../../b", "x"), content}, "Unsafe OpenDocument member path."},
        // Every member is checked, also after content.xml.
        {{content, link}, "ODT contains a linked package member."},
        {{big}, "ODT content.xml exceeds the safety limit."},
        {{lying}, "ODT content.xml exceeds the safety limit."},
        {crowd, "ODT contains too many package members."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(write_zip(c.entries)), c.message) << c.message;
    // Dot segments such as ./x/./y are accepted, unlike the absolute and escaping paths above.
    EXPECT_EQ(extract_odt_text(write_zip({stored("./x/./y", ""), content})), "x");
}

TEST_F(OdtText, SourceMustBeARegularFile) {
    // A directory is refused with the regular-file message.
    EXPECT_EQ(refusal(dir_), "Compatibility source must be a regular local file.");
    // A missing path surfaces as std::system_error rather than as a refusal message.
    EXPECT_THROW(extract_odt_text(dir_ / "missing.odt"), std::system_error);
    std::ofstream(dir_ / "not.odt") << "plain text";
    // A plain text file fails as a ZIP. Only the prefix is fixed; the reason after it varies, as
    // the Unicode-path case shows.
    EXPECT_NE(refusal(dir_ / "not.odt").find("ODT package is not a readable ZIP archive: "), std::string::npos);
}

}  // namespace

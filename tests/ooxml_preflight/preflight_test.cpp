// The package check against hostile packages built byte by byte.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ooxml_preflight/preflight.h"
#include "support/packages.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace {

using namespace kestrova;
using namespace kestrova::testing_zip;
namespace fs = std::filesystem;

// The main-part content type that a DOCX override must name; the tables below use it to build
// valid and broken [Content_Types].xml files.
const std::string DOCX_MAIN = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// build_zip serialises the members in order. The result is shared so that prepare_ooxml can keep
// this same buffer, as ReportCountsWhatWasRead checks.
SharedBytes bytes_of(const Package& package) { return std::make_shared<const std::string>(build_zip(package)); }

// "" when the package passes, else the refusal's message.
std::string outcome(const Package& package, const std::string& kind = "docx", const OOXMLLimits& limits = DEFAULT_LIMITS) {
    // Only OOXMLPreflightError is turned into a message; any other exception type propagates to
    // the calling test.
    try {
        prepare_ooxml(bytes_of(package), kind, limits);
        return "";
    } catch (const OOXMLPreflightError& error) {
        return error.what();
    }
}

// Builds depth levels of <a> nesting: nested(2) is "<a><a></a></a>", which has depth 2.
std::string nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return xml;
}

// Counts the root as one node: many_nodes(3) is "<r><a/><a/></r>", three elements, so
// many_nodes(500001) holds exactly 500001 elements.
std::string many_nodes(int count) {
    std::string xml = "<r>";
    for (int i = 1; i < count; ++i) xml += "<a/>";
    return xml + "</r>";
}

// In the ZIP general-purpose flags, bit 0 marks an entry as encrypted, so a value of 1 gives an
// encrypted member.
RawEntry with_flags(RawEntry entry, std::uint16_t flags) {
    entry.flags = flags;
    return entry;
}

// ZIP keeps a Unix mode in the upper 16 bits of the external attributes. 0120777 is a symbolic
// link and 0010644 a FIFO.
RawEntry with_mode(RawEntry entry, std::uint32_t mode) {
    entry.external = mode << 16;
    return entry;
}

// Changes the declared sizes without touching the data, so the header can disagree with what the
// data really expands to.
RawEntry with_sizes(RawEntry entry, std::uint64_t size, std::uint32_t compressed) {
    entry.size = size;
    entry.compressed = compressed;
    return entry;
}

RawEntry with_method(RawEntry entry, std::uint16_t method) {
    entry.method = method;
    return entry;
}

// The body becomes the document's relationship part, so each of these cases is judged in
// word/_rels/document.xml.rels.
Package with_document_rels(const std::string& body) {
    return docx_package(relationships(body));
}

// Replaces _rels/.rels, the package-level relationships from which the main part is found.
Package with_root_rels(const std::string& body) { return with(docx_package(), stored("_rels/.rels", relationships(body))); }

// Writes a little-endian byte-order mark, then each ASCII character as two bytes with the low byte
// first: "ab" becomes FF FE 61 00 62 00.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// One table row: the gtest instance name, the package, and the exact refusal text expected.
struct HostileCase {
    std::string label;
    Package package;
    std::string message;
};

class HostilePackages : public ::testing::TestWithParam<HostileCase> {};

// Every row must fail with exactly its message; an empty result would mean the package passed.
TEST_P(HostilePackages, AreRefusedWithTheirMessage) {
    EXPECT_EQ(outcome(GetParam().package), GetParam().message);
}

std::vector<HostileCase> hostile_cases() {
    const Package base = docx_package();
    // 300 levels, past the default depth bound, which the limit table shows passes at 256.
    std::string deep_xml = nested(300);
    std::string big_media(1000, 'x');
    Package many_untyped = base;
    // Ten untyped members are added in reverse order, starting with data9. The expected message is
    // sorted by name and lists only the first eight.
    for (int i = 9; i >= 0; --i) many_untyped.push_back(stored("data" + std::to_string(i) + ".bin", "x"));
    // Each row changes one thing in a valid DOCX: plus appends a member, with replaces a member of
    // the same name, and without drops one.
    return {
        {"traversal", plus(base, stored("../evil", "x")), "Office package contains a traversal member."},
        {"inner_traversal", plus(base, stored("word/../../evil", "x")), "Office package contains a traversal member."},
        {"absolute", plus(base, stored("/etc/evil", "x")), "Office package contains an absolute or device-qualified member."},
        {"drive", plus(base, stored("C:/evil", "x")), "Office package contains an absolute or device-qualified member."},
        {"backslash", plus(base, stored("word\\evil.xml", "<a/>")), "Office package contains an ambiguous member separator."},
        {"double_slash", plus(base, stored("word//evil.xml", "<a/>")), "Office package contains an ambiguous member separator."},
        {"exact_duplicate", plus(base, stored("word/document.xml", "<a/>")),
         "Office package contains an exact duplicate member: word/document.xml"},
        {"dot_component_duplicate", plus(base, stored("word/./document.xml", "<a/>")),
         "Office package contains an exact duplicate member: word/document.xml"},
        {"case_collision", plus(base, stored("Word/Document.xml", "<a/>")),
         "Office package contains a case/Unicode-colliding member: Word/Document.xml"},
        {"full_folding_collision", plus(plus(base, stored("media/stra\xC3\x9F" "e.bin", "x")), stored("media/STRASSE.bin", "x")),
         "Office package contains a case/Unicode-colliding member: media/STRASSE.bin"},
        {"nfc_collision", plus(plus(base, stored("caf\xC3\xA9.bin", "x")), stored("cafe\xCC\x81.bin", "x")),
         "Office package contains a case/Unicode-colliding member: cafe\xCC\x81.bin"},
        {"folder_collides_with_file", plus(base, folder("WORD/DOCUMENT.XML/")),
         "Office package contains a case/Unicode-colliding member: WORD/DOCUMENT.XML"},
        {"device_name", plus(base, stored("docProps/con.xml", "<a/>")),
         "Office package path contains a reserved Windows device name."},
        {"device_name_bare", plus(base, stored("LPT1", "x")), "Office package path contains a reserved Windows device name."},
        {"stream_separator", plus(base, stored("word/a:b.xml", "<a/>")), "Office package path contains a drive or stream separator."},
        {"drive_letter_name", plus(base, stored("a:b", "x")), "Office package contains an absolute or device-qualified member."},
        {"trailing_dot", plus(base, stored("name.", "x")), "Office package contains a Windows-ambiguous path component."},
        {"trailing_blank", plus(base, stored("word/x.xml ", "x")), "Office package contains a Windows-ambiguous path component."},
        {"control_character", plus(base, stored("word/a\x01" "b.xml", "<a/>")), "Office package path contains control characters."},
        {"delete_character", plus(base, stored("word/a\x7F" "b.xml", "<a/>")), "Office package path contains control characters."},
        {"too_long_name", plus(base, stored(std::string(1025, 'n'), "x")), "Office package contains an invalid member name."},
        // Readers that cut the name at the NUL see a second main part.
        {"nul_in_name", plus(base, stored(std::string("word/document.xml\0.png", 22), "<a/>")),
         "Office package contains an invalid member name."},
        {"directory_name_differs_from_reader", plus(base, with_unicode_path(stored("word/a.bin", "x"), "word/b.bin")),
         "Office package is not a valid bounded ZIP container: InconsistentArchive"},
        {"symlink", plus(base, with_mode(stored("word/link.xml", "/etc/passwd"), 0120777)),
         "Office package contains a linked or special member: word/link.xml"},
        {"fifo", plus(base, with_mode(stored("word/pipe.xml", ""), 0010644)),
         "Office package contains a linked or special member: word/pipe.xml"},
        {"encrypted", plus(base, with_flags(stored("word/secret.xml", "<a/>"), 1)),
         "Office package contains an encrypted member: word/secret.xml"},
        {"bzip2_method", plus(base, with_method(stored("word/b.xml", "<a/>"), 12)),
         "Office package uses an unsupported compression method: word/b.xml"},
        {"declared_2gb", plus(base, with_sizes(deflated("word/big.xml", "<a/>"), 0x80000000u, 1000)),
         "Office package member exceeds the expansion limit: word/big.xml"},
        {"ratio_1k_to_1m", plus(base, with_sizes(deflated("word/bomb.xml", "<a/>"), 1048576, 1024)),
         "Office package member exceeds the compression-ratio limit: word/bomb.xml"},
        {"size_without_data", plus(base, with_sizes(stored("word/x.xml", ""), 10, 0)),
         "Office package member has invalid compression metadata: word/x.xml"},
        {"lying_size_larger", plus(base, with_sizes(deflated("word/lie.xml", "<a>" + std::string(20000, 'x') + "</a>"), 1000,
                                                     static_cast<std::uint32_t>(raw_deflate("<a>" + std::string(20000, 'x') + "</a>").size()))),
         "Office member expanded beyond its declared/safe size: word/lie.xml"},
        {"lying_size_smaller", plus(base, [] {
             // Declares 10 bytes while the data inflates to 4, so the declared size is wrong in
             // the smaller direction.
             RawEntry e = deflated("word/short.xml", "<a/>");
             e.size = 10;
             return e;
         }()),
         "Office package member size is inconsistent: word/short.xml"},
        {"checksum_mismatch", plus(base, [] {
             // Flipping one CRC bit leaves the data readable, so only the checksum check can catch
             // it.
             RawEntry e = stored("word/crc.xml", "<a/>");
             e.crc ^= 1;
             return e;
         }()),
         "Office package is not a valid bounded ZIP container: ChecksumMismatch"},
        {"checksum_mismatch_deflated", plus(base, [] {
             // The deflated variant shows the CRC is also checked on inflated data.
             RawEntry e = deflated("word/crc.xml", "<a>" + std::string(300, 'x') + "</a>");
             e.crc ^= 1;
             return e;
         }()),
         "Office package is not a valid bounded ZIP container: ChecksumMismatch"},
        {"corrupt_deflate", plus(base, [] {
             // Marks the member as deflate (method 8) but fills it with four bytes that are not a
             // valid deflate stream.
             RawEntry e = stored("word/corrupt.xml", "<a/>");
             e.method = 8;
             e.data = std::string("\xFF\xFF\xFF\xFF", 4);
             return e;
         }()),
         "Office package is not a valid bounded ZIP container: CorruptCompressedData"},
        {"doctype", with(base, stored("word/document.xml", "<!DOCTYPE d><d/>")),
         "Office XML contains a forbidden DTD/entity declaration: word/document.xml"},
        {"entity", with(base, stored("word/document.xml", "<!DOCTYPE d [<!ENTITY e \"boom\">]><d>&e;</d>")),
         "Office XML contains a forbidden DTD/entity declaration: word/document.xml"},
        {"external_entity", with(base, stored("word/document.xml", "<!DOCTYPE d SYSTEM \"file:///etc/passwd\"><d/>")),
         "Office XML contains a forbidden DTD/entity declaration: word/document.xml"},
        {"undeclared_entity", with(base, stored("word/document.xml", "<d>&nbsp;</d>")), "Office XML is malformed: word/document.xml"},
        {"deep_nesting", with(base, deflated("word/document.xml", deep_xml)),
         "Office XML nesting exceeds the safety limit: word/document.xml"},
        {"too_many_nodes", with(base, stored("word/document.xml", many_nodes(500001))),
         "Office XML contains too many nodes: word/document.xml"},
        {"malformed", with(base, stored("word/document.xml", "<d><e></d>")), "Office XML is malformed: word/document.xml"},
        {"two_roots", with(base, stored("word/document.xml", "<d/><e/>")), "Office XML is malformed: word/document.xml"},
        {"no_root", with(base, stored("word/document.xml", "<?xml version=\"1.0\"?>")),
         "Office XML is malformed: word/document.xml"},
        {"unknown_encoding", with(base, stored("word/document.xml", "<?xml version=\"1.0\" encoding=\"x-nothing\"?><d/>")),
         "Office XML could not be decoded safely: word/document.xml"},
        {"no_content_types", without(base, "[Content_Types].xml"), "Office package is missing required parts: [Content_Types].xml"},
        {"no_parts", without(without(base, "_rels/.rels"), "word/document.xml"),
         "Office package is missing required parts: _rels/.rels, word/document.xml"},
        {"content_types_wrong_namespace", with(base, stored("[Content_Types].xml", "<Types xmlns=\"urn:other\"/>")),
         "[Content_Types].xml has the wrong root or namespace."},
        {"content_type_unexpected", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN) + "<Extra/>"))),
         "[Content_Types].xml contains an unexpected element."},
        {"override_with_parameters", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN + ";charset=x")))),
         "Content type override is malformed."},
        {"override_duplicate", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN) + override_for("WORD/document.xml", DOCX_MAIN)))),
         "Content type overrides contain a duplicate/case collision."},
        {"override_missing_part", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN) + override_for("word/gone.xml", DOCX_MAIN)))),
         "Content type override points to a missing part: word/gone.xml"},
        {"override_traversal", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN) + override_for("../x.xml", DOCX_MAIN)))),
         "Office package contains a traversal member."},
        {"default_duplicate", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN), "<Default Extension=\"XML\" ContentType=\"text/xml\"/>"))),
         "Content type defaults contain a duplicate/case collision."},
        {"default_with_dot", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN), "<Default Extension=\".png\" ContentType=\"image/png\"/>"))),
         "Content type default is malformed."},
        {"main_without_override", with(base, stored("[Content_Types].xml", content_types(""))),
         "The main Office document part has no content type override."},
        {"untyped_member", plus(base, stored("data.bin", "x")), "Office package parts are missing semantic content types: data.bin"},
        {"untyped_lists_eight", many_untyped,
         "Office package parts are missing semantic content types: data0.bin, data1.bin, data2.bin, data3.bin, data4.bin, "
         "data5.bin, data6.bin, data7.bin"},
        {"xml_named_non_xml", plus(with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN) + override_for("word/styles.xml", "image/png")))), stored("word/styles.xml", "<a/>")),
         "Office XML-named part is declared as non-XML: word/styles.xml"},
        {"rels_wrong_type", with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN) + override_for("_rels/.rels", "application/xml")))),
         "Office relationship-named part has the wrong content type: _rels/.rels"},
        {"xml_under_other_name_parsed", plus(with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN), "<Default Extension=\"dat\" ContentType=\"application/xml\"/>"))), stored("word/x.dat", "<!DOCTYPE x><x/>")),
         "Office XML contains a forbidden DTD/entity declaration: word/x.dat"},
        {"rels_wrong_root", with(base, stored("word/_rels/document.xml.rels", "<Relationships xmlns=\"urn:x\"/>")),
         "Relationship XML has the wrong root/namespace: word/_rels/document.xml.rels"},
        {"rels_unexpected_child", with_document_rels("<Other/>"), "Unexpected element in relationship file: word/_rels/document.xml.rels"},
        {"rels_duplicate_id", with_document_rels(relationship("r1", "hyperlink", "#a") + relationship("r1", "hyperlink", "#b")),
         "Relationship entry is missing fields or duplicates an Id: word/_rels/document.xml.rels"},
        {"rels_missing_target", with_document_rels("<Relationship Id=\"r1\" Type=\"x\"/>"),
         "Relationship entry is missing fields or duplicates an Id: word/_rels/document.xml.rels"},
        {"rels_target_missing", with_document_rels(relationship("r1", "styles", "styles.xml")),
         "Relationship target is missing from the Office package: word/_rels/document.xml.rels -> word/styles.xml"},
        {"rels_target_escapes", with_document_rels(relationship("r1", "styles", "../../styles.xml")),
         "Relationship target escapes the Office package in word/_rels/document.xml.rels"},
        {"rels_target_encoded_backslash", with_document_rels(relationship("r1", "styles", "a%5Cb.xml")),
         "Relationship target is unsafe in word/_rels/document.xml.rels"},
        {"rels_target_scheme", with_document_rels(relationship("r1", "styles", "file:///etc/passwd")),
         "Internal relationship target is not a package path in word/_rels/document.xml.rels"},
        {"rels_target_query", with_document_rels(relationship("r1", "styles", "document.xml?x=1")),
         "Internal relationship target is not a package path in word/_rels/document.xml.rels"},
        {"rels_fragment_not_hyperlink", with_document_rels(relationship("r1", "styles", "document.xml#x")),
         "Unexpected relationship fragment in word/_rels/document.xml.rels"},
        {"rels_mode_invalid", with_document_rels(relationship("r1", "hyperlink", "#a", " TargetMode=\"external\"")),
         "Relationship TargetMode is invalid in word/_rels/document.xml.rels"},
        {"external_file_scheme", with_document_rels(relationship("r1", "hyperlink", "file:///etc/passwd", " TargetMode=\"External\"")),
         "External hyperlink uses an unsafe scheme in word/_rels/document.xml.rels"},
        {"external_user_name", with_document_rels(relationship("r1", "hyperlink", "https://user@example.com/", " TargetMode=\"External\"")),
         "External hyperlink host is invalid in word/_rels/document.xml.rels"},
        {"external_without_host", with_document_rels(relationship("r1", "hyperlink", "https:///path", " TargetMode=\"External\"")),
         "External hyperlink host is invalid in word/_rels/document.xml.rels"},
        {"external_not_hyperlink", with_document_rels(relationship("r1", "image", "https://example.com/a.png", " TargetMode=\"External\"")),
         "Unsupported external relationship in word/_rels/document.xml.rels"},
        {"rels_misplaced", plus(with(base, stored("[Content_Types].xml", content_types(override_for("word/document.xml", DOCX_MAIN) + override_for("word/links.xml", "application/vnd.openxmlformats-package.relationships+xml")))),
                                stored("word/links.xml", relationships(relationship("r1", "styles", "document.xml")))),
         "Malformed relationship-part location: word/links.xml"},
        {"rels_without_stem", plus(base, stored("word/_rels/.rels", relationships(relationship("r1", "styles", "document.xml")))),
         "Malformed relationship-part name: word/_rels/.rels"},
        {"two_main_parts", with_root_rels(relationship("rId1", "officeDocument", "word/document.xml") + relationship("rId2", "officeDocument", "/word/document.xml")),
         "Office package root relationship does not identify exactly one expected main part."},
        {"wrong_main_part", plus(with_root_rels(relationship("rId1", "officeDocument", "word/other.xml")), stored("word/other.xml", "<a/>")),
         "Office package root relationship does not identify exactly one expected main part."},
    };
}

// The label names each instance, so a failing row shows as
// Table/HostilePackages.AreRefusedWithTheirMessage/<label>.
INSTANTIATE_TEST_SUITE_P(Table, HostilePackages, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return info.param.label; });

TEST(PackagesThatPass, SmallValidVariants) {
    const Package base = docx_package();
    // The base DOCX and XLSX must both pass, so every refusal in the tables comes from the one
    // change each row makes.
    EXPECT_EQ(outcome(base), "");
    EXPECT_EQ(outcome(xlsx_package(), "xlsx"), "");
    // word/./document.xml is read as word/document.xml.
    Package dotted = base;
    // Index 2 is the main document part, the same member the limit table reads its size from.
    dotted[2].name = "word/./document.xml";
    EXPECT_EQ(outcome(dotted), "");
    // Folders, a bookmark hyperlink, an https link, a UTF-16 part, a rels
    // target from the root and a percent-encoded name all pass.
    Package rich = with(plus(plus(base, folder("word/")), stored("word/my styles.xml", utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><s/>"))),
                        stored("word/_rels/document.xml.rels",
                               relationships(relationship("r1", "hyperlink", "#bookmark") +
                                             relationship("r2", "hyperlink", "https://example.com/a?b#c", " TargetMode=\"External\"") +
                                             relationship("r3", "hyperlink", "mailto:a@example.com", " TargetMode=\"External\"") +
                                             relationship("r4", "styles", "my%20styles.xml") +
                                             relationship("r5", "styles", "/word/my styles.xml"))));
    // r4 and r5 name the same part in two ways: percent-encoded and relative to word/, and as an
    // absolute path with a literal space. Both must resolve to word/my styles.xml.
    EXPECT_EQ(outcome(rich), "");
}

TEST(PackagesThatPass, ReportCountsWhatWasRead) {
    const Package package = docx_package();
    const SharedBytes bytes = bytes_of(package);
    const PreparedOOXML prepared = prepare_ooxml(bytes, "docx");
    // The pointers are compared, not the contents: the preflight keeps the caller's buffer instead
    // of taking its own copy.
    EXPECT_EQ(prepared.shared_payload().get(), bytes.get()) << "in-memory bytes are not copied";
    const OOXMLPreflightReport& report = prepared.report();
    EXPECT_EQ(report.kind, "docx");
    EXPECT_EQ(report.archive_bytes, bytes->size());
    // docx_package() builds four members, two of which are relationship parts.
    EXPECT_EQ(report.entries, 4u);
    std::uint64_t expanded = 0;
    // Every member of the base package is XML, so the expanded total and the XML total are the
    // same sum of declared sizes.
    for (const RawEntry& e : package) expanded += e.size;
    EXPECT_EQ(report.expanded_bytes, expanded);
    EXPECT_EQ(report.xml_bytes, expanded);
    EXPECT_EQ(report.relationship_files, 2u);
    // open() gives a fresh stream over the same bytes each time.
    auto first = prepared.open();
    // Seeking the first stream to its end and then reading the head of the second shows that each
    // open() has its own position.
    first->seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<std::uint64_t>(first->tellg()), bytes->size());
    auto second = prepared.open();
    std::string head(4, '\0');
    second->read(head.data(), 4);
    // Every ZIP archive with a local header first starts with the signature PK\3\4.
    EXPECT_EQ(head, "PK\x03\x04");
}

TEST(PackagesThatPass, RealPackageWrittenByPandoc) {
    // This overload takes a filesystem path and reads the file itself; KESTROVA_TEST_DATA is the
    // test-data directory.
    const PreparedOOXML prepared = prepare_ooxml(fs::path(KESTROVA_TEST_DATA) / "pandoc.docx", "docx");
    EXPECT_GT(prepared.report().entries, 5u);
    EXPECT_GT(prepared.report().relationship_files, 1u);
}

TEST(Kinds, MainPartsAndRelationshipPartsPerKind) {
    // An XLSX without its workbook relationships gets its own message, not the generic
    // missing-parts one.
    EXPECT_EQ(outcome(without(xlsx_package(), "xl/_rels/workbook.xml.rels"), "xlsx"),
              "Office package is missing its main relationship part: xl/_rels/workbook.xml.rels");
    // The kind decides which main part is required, so a valid DOCX checked as pptx lacks
    // ppt/presentation.xml.
    EXPECT_EQ(outcome(docx_package(), "pptx"), "Office package is missing required parts: ppt/presentation.xml");
    // An unknown kind is a caller error and must throw std::invalid_argument. Because
    // OOXMLPreflightError is caught first, a package refusal makes the test fail.
    try {
        prepare_ooxml(bytes_of(docx_package()), "odt");
        FAIL() << "an unknown kind must be refused";
    } catch (const OOXMLPreflightError&) {
        FAIL() << "an unknown kind is not a package refusal";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unsupported OOXML kind: 'odt'");
    }
}

// --- limits exactly at and one past each bound -----------------------------------

struct LimitCase {
    std::string label;
    Package package;
    OOXMLLimits at;    // the package sits exactly on the bound
    OOXMLLimits past;  // the bound is one less
    std::string message;
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

// Every bound is inclusive: a limit equal to the package's value passes, and one less fails with
// the row's message.
TEST_P(Limits, HoldAtTheBoundAndFailOnePast) {
    EXPECT_EQ(outcome(GetParam().package, "docx", GetParam().at), "");
    EXPECT_EQ(outcome(GetParam().package, "docx", GetParam().past), GetParam().message);
}

std::vector<LimitCase> limit_cases() {
    // The document is the biggest member, so each per-member bound meets it first.
    const Package base = with(docx_package(), stored("word/document.xml", "<d>" + std::string(2000, ' ') + "</d>"));
    // archive is the exact length of the built ZIP, so max_archive_bytes equal to it must pass.
    const std::uint64_t archive = build_zip(base).size();
    const std::uint64_t document = base[2].size;
    std::uint64_t total = 0;
    // total sums the declared expanded sizes; since every member is XML, it also serves as the
    // total XML budget.
    for (const RawEntry& e : base) total += e.size;
    // Starts from default OOXMLLimits and lets the lambda change one field, so each row moves a
    // single bound.
    const auto limits = [](auto change) {
        OOXMLLimits l;
        change(l);
        return l;
    };
    // A 200:1 member: 2000 bytes of zeros declared over 10 stored... built as deflate data of exact sizes.
    RawEntry ratio_member = deflated("word/r.xml", "<r>" + std::string(1993, ' ') + "</r>");
    // The ratio is taken from the real deflate output, so the row does not depend on how small the
    // compressor makes it.
    const std::uint64_t ratio_compressed = ratio_member.data.size();
    // The member is 3 + 1993 + 4 = 2000 bytes, and exact_ratio is 2000 over its compressed size. A
    // limit equal to it passes, and 0.001 lower fails.
    const double exact_ratio = static_cast<double>(ratio_member.size) / static_cast<double>(ratio_compressed);
    const Package ratio_package = plus(base, ratio_member);
    Package media_package = with(base, stored("[Content_Types].xml",
                                             content_types(override_for("word/document.xml", DOCX_MAIN),
                                                           "<Default Extension=\"png\" ContentType=\"image/png\"/>")));
    // The png default types word/media/a.png as media; its 300 bytes meet max_media_bytes = 300
    // exactly.
    media_package.push_back(stored("word/media/a.png", std::string(300, 'p')));
    // With four members, max_entries 4 passes and 3 fails. nested(256) passes under
    // DEFAULT_LIMITS, and 255 fails. many_nodes(50) has exactly 50 elements, so a limit of 50
    // passes and 49 fails.
    return {
        {"archive_bytes", base, limits([&](auto& l) { l.max_archive_bytes = archive; }),
         limits([&](auto& l) { l.max_archive_bytes = archive - 1; }), "Office package exceeds the compressed-size limit."},
        {"entries", base, limits([](auto& l) { l.max_entries = 4; }), limits([](auto& l) { l.max_entries = 3; }),
         "Office package has no members or too many members."},
        {"member_expanded", base, limits([&](auto& l) { l.max_member_expanded_bytes = document; }),
         limits([&](auto& l) { l.max_member_expanded_bytes = document - 1; }),
         "Office package member exceeds the expansion limit: word/document.xml"},
        {"member_compressed", base, limits([&](auto& l) { l.max_member_compressed_bytes = document; }),
         limits([&](auto& l) { l.max_member_compressed_bytes = document - 1; }),
         "Office package member exceeds the compressed-size limit: word/document.xml"},
        {"compression_ratio", ratio_package, limits([&](auto& l) { l.max_compression_ratio = exact_ratio; }),
         limits([&](auto& l) { l.max_compression_ratio = exact_ratio - 0.001; }),
         "Office package member exceeds the compression-ratio limit: word/r.xml"},
        {"total_expanded", base, limits([&](auto& l) { l.max_total_expanded_bytes = total; }),
         limits([&](auto& l) { l.max_total_expanded_bytes = total - 1; }), "Office package exceeds the total expansion limit."},
        {"xml_part", base, limits([&](auto& l) { l.max_xml_bytes = document; }),
         limits([&](auto& l) { l.max_xml_bytes = document - 1; }), "Office XML part exceeds the XML size limit: word/document.xml"},
        {"total_xml", base, limits([&](auto& l) { l.max_total_xml_bytes = total; }),
         limits([&](auto& l) { l.max_total_xml_bytes = total - 1; }), "Office package exceeds the total XML budget."},
        {"media", media_package, limits([](auto& l) { l.max_media_bytes = 300; }), limits([](auto& l) { l.max_media_bytes = 299; }),
         "Office media part exceeds the media size limit: word/media/a.png"},
        {"xml_depth", with(base, stored("word/document.xml", nested(256))), DEFAULT_LIMITS,
         limits([](auto& l) { l.max_xml_depth = 255; }), "Office XML nesting exceeds the safety limit: word/document.xml"},
        {"xml_nodes", with(base, stored("word/document.xml", many_nodes(50))), limits([](auto& l) { l.max_xml_nodes = 50; }),
         limits([](auto& l) { l.max_xml_nodes = 49; }), "Office XML contains too many nodes: word/document.xml"},
    };
}

// Row labels become the instance names, as in the hostile table.
INSTANTIATE_TEST_SUITE_P(Table, Limits, ::testing::ValuesIn(limit_cases()), [](const auto& info) { return info.param.label; });

// --- deadline, cancellation, sources ---------------------------------------------------

TEST(Budget, InjectedClockPastTheDeadlineStopsTheRun) {
    int calls = 0;
    // The deadline is fixed at the first reading; every later one is far past it.
    const PreflightClock clock = [&calls] { return calls++ == 0 ? 100.0 : 109.0; };
    // The clock returns 100 on its first reading and 109 after that, which puts every later check
    // past the deadline. The inner catch checks the message and rethrows so that EXPECT_THROW
    // still sees the type.
    EXPECT_THROW(
        try { prepare_ooxml(bytes_of(docx_package()), "docx", DEFAULT_LIMITS, {}, clock); } catch (const OOXMLPreflightTimeout& e) {
            EXPECT_STREQ(e.what(), "Office package validation exceeded its time limit.");
            throw;
        },
        OOXMLPreflightTimeout);
    // A clock that stays within the time passes.
    const PreflightClock steady = [] { return 5.0; };
    // A clock that never advances can never pass the deadline.
    EXPECT_NO_THROW(prepare_ooxml(bytes_of(docx_package()), "docx", DEFAULT_LIMITS, {}, steady));
    // Even a zero time limit leaves the run 0.05 s.
    OOXMLLimits zero;
    zero.timeout_seconds = 0;
    double now = 0;
    // Each reading moves the time on by 1 ms; with a limit of zero the run still passes, so the
    // timeout cannot go below the floor the comment above gives.
    const PreflightClock creeping = [&now] { return now += 0.001; };
    EXPECT_NO_THROW(prepare_ooxml(bytes_of(docx_package()), "docx", zero, {}, creeping));
}

TEST(Budget, CancelCheckThatStopsOrRaises) {
    int calls = 0;
    // late asks to stop from its fourth call on, while raising throws on its first call.
    const CancelCheck late = [&calls] { return ++calls > 3; };
    const CancelCheck raising = []() -> bool { throw std::runtime_error("gone"); };
    // Both must end as OOXMLPreflightCancelled: an exception thrown by the check is reported as a
    // cancellation and not passed through.
    for (const CancelCheck& check : {late, raising}) {
        try {
            prepare_ooxml(bytes_of(docx_package()), "docx", DEFAULT_LIMITS, check);
            ADD_FAILURE() << "the run must stop";
        } catch (const OOXMLPreflightCancelled& e) {
            EXPECT_STREQ(e.what(), "Office package validation was cancelled.");
        }
    }
    // More than three calls shows the check was polled again and again before it stopped the run.
    EXPECT_GT(calls, 3);
}

// Packages with enough to read are checked on two threads; the outcome must
// be the one member order gives, whichever thread finishes first.
std::string big_xml(std::size_t bytes, const std::string& tail = "") {
    // Varied text, so that it does not compress past the ratio limit.
    std::string xml = "<r>";
    // A linear congruential step, wrapping modulo 2^32 through uint32 arithmetic, gives
    // ever-changing numbers. Deflate therefore cannot shrink the text past the ratio limit.
    std::uint32_t seed = 1;
    while (xml.size() < bytes) {
        seed = seed * 1664525u + 1013904223u;
        xml += "<p a=\"" + std::to_string(seed) + "\">run " + std::to_string(seed >> 7) + "</p>";
    }
    // tail goes just before the closing root, so big_xml(n, "<unclosed>") is malformed only at its
    // very end.
    return xml + tail + "</r>";
}

TEST(TwoThreads, FirstFailureInMemberOrderWins) {
    // 1 << 20 is 1 MiB of XML, large enough that one thread is still reading it when the other
    // finds a fault in a small part.
    const RawEntry big_good = deflated("word/big.xml", big_xml(1 << 20));
    // Malformed only at its very end: found last by the thread reading it.
    const RawEntry big_bad = deflated("word/big.xml", big_xml(1 << 20, "<unclosed>"));
    const RawEntry small_bad = stored("word/small.xml", "<a><b></a>");
    const RawEntry small_doctype = stored("word/dtd.xml", "<!DOCTYPE d><d/>");
    const std::string big_malformed = "Office XML is malformed: word/big.xml";
    const std::string small_malformed = "Office XML is malformed: word/small.xml";
    const std::string doctype = "Office XML contains a forbidden DTD/entity declaration: word/dtd.xml";
    // Worked cases: (1) big is fine, so small_bad is the first fault in order. (2) Swapping the
    // small parts makes the DTD first. (3) big_bad precedes both small faults, so it wins even
    // though they are found sooner. (4) The DTD precedes big_bad. (5) Nothing fails.
    const struct {
        Package package;
        std::string message;
    } cases[] = {
        {plus(plus(plus(docx_package(), big_good), small_bad), small_doctype), small_malformed},
        {plus(plus(plus(docx_package(), big_good), small_doctype), small_bad), doctype},
        {plus(plus(plus(docx_package(), big_bad), small_bad), small_doctype), big_malformed},
        {plus(plus(docx_package(), small_doctype), big_bad), doctype},
        {plus(plus(docx_package(), big_good), stored("word/fine.xml", "<a/>")), ""},
    };
    for (const auto& c : cases) {
        const SharedBytes bytes = bytes_of(c.package);
        // Repeated: a wrong order would show only under some timings.
        for (int round = 0; round < 4; ++round) {
            // A pass must match an empty expected message; a refusal must match the row exactly.
            try {
                prepare_ooxml(bytes, "docx");
                EXPECT_EQ("", c.message);
            } catch (const OOXMLPreflightError& error) {
                EXPECT_EQ(error.what(), c.message);
            }
        }
    }
}

TEST(TwoThreads, CancelCheckAndClockAreCalledOnTheCallingThreadOnly) {
    Package package = docx_package();
    // Six parts of about 400000 bytes each give both threads enough work to poll the check and
    // clock many times.
    for (int i = 0; i < 6; ++i) package = plus(package, deflated("word/part" + std::to_string(i) + ".xml", big_xml(400000)));
    const SharedBytes bytes = bytes_of(package);
    const std::thread::id caller = std::this_thread::get_id();
    // Atomic because a worker thread calling in would otherwise race on the counter.
    std::atomic<int> elsewhere{0};
    int cancel_calls = 0;
    const CancelCheck cancel = [&] {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        ++cancel_calls;
        return false;
    };
    const PreflightClock clock = [&] {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        return 1.0;
    };
    const PreparedOOXML prepared = prepare_ooxml(bytes, "docx", DEFAULT_LIMITS, cancel, clock);
    EXPECT_EQ(elsewhere.load(), 0);
    // More than ten cancel checks for this package shows they are made during the reading and not
    // only once per run.
    EXPECT_GT(cancel_calls, 10);
    // The report counts every member: the four base members plus the six large parts.
    EXPECT_EQ(prepared.report().entries, package.size());

    // A cancel in the middle stops both threads and is what the caller sees.
    int calls = 0;
    // late asks to stop after 40 calls, which falls while the large parts are being read.
    const CancelCheck late = [&calls] { return ++calls > 40; };
    EXPECT_THROW(prepare_ooxml(bytes, "docx", DEFAULT_LIMITS, late), OOXMLPreflightCancelled);
}

class FileSources : public kestrova::test::TempDirTest {
protected:
    // Returns the refusal message of a path-based run through error_of, with the limits and cancel
    // check passed through.
    std::string refusal(const fs::path& path, const OOXMLLimits& limits = DEFAULT_LIMITS, const CancelCheck& check = {}) {
        return kestrova::test::error_of<OOXMLPreflightError>([&] { prepare_ooxml(path, "docx", limits, check); });
    }
};

TEST_F(FileSources, PathsAreReadOnceAndChecked) {
    const std::string bytes = build_zip(docx_package());
    // write creates the file in the test's temporary directory and returns its path.
    const fs::path good = write("good.docx", bytes);
    const PreparedOOXML prepared = prepare_ooxml(good, "docx");
    // payload() holds exactly the bytes read from disk.
    EXPECT_EQ(prepared.payload(), bytes);

    fs::create_symlink(good, dir_ / "link.docx");
    // A link is refused even when it points to a valid package.
    EXPECT_EQ(refusal(dir_ / "link.docx"), "Office package source must not be a link or reparse point.");
    fs::create_directory(dir_ / "folder.docx");
    EXPECT_EQ(refusal(dir_ / "folder.docx"), "Office package source must be a regular local file.");
    // An empty file and an over-limit file get the same message.
    EXPECT_EQ(refusal(write("empty.docx", "")), "Office package is empty or exceeds the compressed-size limit.");
    OOXMLLimits small;
    small.max_archive_bytes = bytes.size() - 1;
    EXPECT_EQ(refusal(good, small), "Office package is empty or exceeds the compressed-size limit.");
    // A text file fails at ZIP parsing, and the message names the parser's error kind.
    EXPECT_EQ(refusal(write("text.docx", "not a zip at all")), "Office package is not a valid bounded ZIP container: NotAZipArchive");
    // A missing file raises std::system_error and not a package refusal.
    EXPECT_THROW(prepare_ooxml(dir_ / "missing.docx", "docx"), std::system_error);
}

TEST_F(FileSources, FileChangedWhileReadIsRefused) {
    const fs::path path = write("moving.docx", build_zip(docx_package()));
    OOXMLLimits limits;
    // 64-byte reads make the cancel check run many times while the file is read.
    limits.read_chunk_bytes = 64;
    bool appended = false;
    // The cancel check runs before each block: grow the file under the reader.
    const CancelCheck grow = [&] {
        if (!appended) {
            appended = true;
            // Four bytes are appended once, after reading has begun, so the file no longer matches
            // what was read and no timing is needed.
            std::ofstream(path, std::ios::binary | std::ios::app) << "more";
        }
        return false;
    };
    EXPECT_EQ(refusal(path, limits, grow), "Office package changed while it was being validated.");
}

TEST(StreamSources, ReadFromTheStartAndPositionRestored) {
    const std::string bytes = build_zip(docx_package());
    std::istringstream stream(bytes);
    // Starting at offset 7 checks that the stream is read from offset 0 and that its position is
    // put back afterwards.
    stream.seekg(7);
    const PreparedOOXML prepared = prepare_ooxml(stream, "docx");
    EXPECT_EQ(prepared.payload(), bytes);
    EXPECT_EQ(stream.tellg(), 7);
    // An empty stream gets "is empty", while an empty file's message also names the size limit.
    std::istringstream empty;
    EXPECT_THROW(
        try { prepare_ooxml(empty, "docx"); } catch (const OOXMLPreflightError& e) {
            EXPECT_STREQ(e.what(), "Office package is empty.");
            throw;
        },
        OOXMLPreflightError);
}

}  // namespace

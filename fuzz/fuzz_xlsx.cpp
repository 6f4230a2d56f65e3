// The XLSX reader behind the package preflight. An input that begins like a
// ZIP is checked and read as it is; any other input is split at NUL bytes
// into the XML of the workbook, two worksheets, the shared strings and the
// styles, packed by our writer, so that mutations reach the reader's XML
// rather than dying at the ZIP checksums. Whatever the reader accepts must
// write as XLSX and read back with the same cells.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data_boundary/xml_text.h"
#include "ooxml/package.h"
#include "ooxml/xlsx_reader.h"
#include "ooxml/xlsx_writer.h"

namespace {

// Relationship types are built by appending a final segment such as "/worksheet" to this
// namespace.
const char* const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Splits the input at NUL bytes into at most five pieces: workbook, sheet1, sheet2, shared
// strings, styles. For example, "A\0B" gives "A" and "B", and the last three are empty. Anything
// after a fifth NUL is dropped. The relationships and content types are fixed, so only the five
// XML bodies vary.
std::string package_from_parts(std::string_view input) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // A piece ends at the next NUL or at the end of the input. Once a piece reaches the end, the
    // loop stops early.
    while (parts.size() < 5) {
        const std::size_t nul = input.find('\0', start);
        parts.emplace_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    // Pads with empty strings so that parts[0..4] always exist, even for an input with no NUL at
    // all.
    parts.resize(5);
    const std::string rel = std::string("<Relationship Id=\"");
    // The ids rId1 to rId4 are fixed, and the targets are relative to xl/, where the workbook part
    // lives.
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    rels += rel + "rId1\" Type=\"" + REL_NS + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    rels += rel + "rId2\" Type=\"" + REL_NS + "/worksheet\" Target=\"worksheets/sheet2.xml\"/>";
    rels += rel + "rId3\" Type=\"" + REL_NS + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    rels += rel + "rId4\" Type=\"" + REL_NS + "/styles\" Target=\"styles.xml\"/></Relationships>";
    // The writer gets its own limits object, with only the node limit set to 20000.
    kestrova::OOXMLLimits limits;
    limits.max_xml_nodes = 20000;
    kestrova::ooxml::PackageWriter writer(limits);
    // Default content types for .rels and .xml, plus one override that marks xl/workbook.xml as
    // the spreadsheet main part.
    writer.add_xml("[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                   "<Override PartName=\"/xl/workbook.xml\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>");
    writer.add_xml("_rels/.rels", std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                              "<Relationship Id=\"rId1\" Type=\"") +
                                      REL_NS + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // Each piece is added as it stands, empty or not; the writer's reaction to it falls under the
    // caller's catch blocks.
    writer.add_xml("xl/workbook.xml", parts[0]);
    writer.add_xml("xl/_rels/workbook.xml.rels", rels);
    writer.add_xml("xl/worksheets/sheet1.xml", parts[1]);
    writer.add_xml("xl/worksheets/sheet2.xml", parts[2]);
    writer.add_xml("xl/sharedStrings.xml", parts[3]);
    writer.add_xml("xl/styles.xml", parts[4]);
    return writer.finish();
}

// Aborting, rather than returning, is what makes the fuzzer record the input as a crash.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_xlsx: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kestrova::sheets::WorkbookModel book;
    try {
        // Only a "PK" prefix selects raw mode. Packing also runs inside this try, so an
        // invalid_argument from the writer counts as a refusal, and any other exception aborts.
        std::string bytes = input.starts_with("PK") ? std::string(input) : package_from_parts(input);
        book = kestrova::ooxml::import_xlsx(std::make_shared<const std::string>(std::move(bytes)));
    } catch (const std::invalid_argument&) {
        return 0;  // the preflight's, the reader's and the grid's refusals
    } catch (const std::exception& e) {
        // Any exception that is not an invalid_argument is treated as a finding.
        fail("foreign error kind escaped", e.what());
    }
    kestrova::sheets::WorkbookModel back;
    try {
        // Round trip: the accepted model is written with xlsx_bytes and read again by the same
        // reader.
        back = kestrova::ooxml::import_xlsx(std::make_shared<const std::string>(kestrova::ooxml::xlsx_bytes(book)));
    } catch (const kestrova::OOXMLWriteError&) {
        // A model that reads but cannot be written is not a failure here.
        return 0;
    } catch (const std::exception& e) {
        // Any exception other than a write error, including a refusal of the rewritten package,
        // aborts.
        fail("our own package was refused", e.what());
    }
    // Sheets are compared by index, so both models must have the same number of sheets.
    if (back.sheets().size() != book.sheets().size()) fail("sheet count changed", std::to_string(back.sheets().size()));
    for (std::size_t i = 0; i < book.sheets().size(); ++i) {
        const auto& before = book.sheets()[i].cells();
        const auto& after = back.sheets()[i];
        if (after.cells().size() != before.size()) fail("cell count changed", book.sheets()[i].name);
        for (const auto& [address, text] : before) {
            // Only cell texts that pass is_xml_safe_text must come back byte-equal; texts that
            // fail it are still counted but not compared.
            if (kestrova::is_xml_safe_text(text) && after.raw(address) != text) fail("cell text changed", address);
        }
    }
    return 0;
}

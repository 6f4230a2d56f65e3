// The DOCX reader behind the package check: a package is refused by the check
// or read by the reader with their own error kinds, its one-pass scan agrees
// with the tree, and whatever was read writes back into a package that the
// check accepts. An input that begins like a ZIP is checked as it is; any other
// is split at NUL bytes into the document and its styles (left out when they
// do not parse), packed validly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/docx_reader.h"
#include "ooxml/docx_scan.h"
#include "ooxml/docx_writer.h"
#include "package_parts.h"

namespace {

std::optional<std::string> package_from_parts(std::string_view input) {
    const std::vector<std::string> parts = kestrova_fuzz::split_parts(input, 2);
    if (!kestrova_fuzz::well_formed(parts[0])) return std::nullopt;
    std::vector<kestrova_fuzz::Member> members = {{"word/document.xml", parts[0]}};
    if (kestrova_fuzz::well_formed(parts[1])) {
        members.push_back({"word/_rels/document.xml.rels", kestrova_fuzz::relationships({{"rId1", "styles", "styles.xml"}})});
        members.push_back({"word/styles.xml", parts[1]});
    }
    return kestrova_fuzz::package(
        "word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", members);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<const std::string> bytes;
    try {
        std::optional<std::string> package = input.starts_with("PK") ? std::string(input) : package_from_parts(input);
        if (!package) return 0;
        bytes = std::make_shared<const std::string>(std::move(*package));
    } catch (const kestrova::OOXMLWriteError&) {
        return 0;  // parts beyond the writer's limits
    }
    kestrova::OOXMLLimits limits;
    limits.read_chunk_bytes = 1024;
    kestrova::KestrovaDocument document;
    try {
        const kestrova::PreparedOOXML prepared = kestrova::prepare_ooxml(bytes, "docx", limits);
        {
            // The one-pass scan and the tree must read the same paragraphs.
            const kestrova::ooxml::OOXMLPackage package(prepared);
            std::string xml = package.read(package.main_part());
            if (const auto scanned = kestrova::ooxml::docx_detail::scan_body_paragraphs(xml)) {
                if (*scanned != kestrova::ooxml::docx_detail::tree_body_paragraphs(xml, "main")) {
                    std::fprintf(stderr, "fuzz_docx: scan and tree disagree\n");
                    std::abort();
                }
            }
        }
        document = kestrova::ooxml::read_docx(prepared, "fuzz");
    } catch (const kestrova::OOXMLPreflightError&) {
        return 0;
    } catch (const kestrova::OOXMLReadError&) {
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_docx: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    try {
        const std::string written = kestrova::ooxml::write_docx(document).bytes;
        const kestrova::PreparedOOXML again =
            kestrova::prepare_ooxml(std::make_shared<const std::string>(written), "docx");
        kestrova::ooxml::read_docx(again, "again");
    } catch (const kestrova::OOXMLWriteError&) {
        // Beyond the limits: refused before writing, which is allowed.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_docx: our own package was refused: %s\n", e.what());
        std::abort();
    }
    return 0;
}

#pragma once
// Parts mode for the office package targets: an input that does not begin
// like a ZIP is split at NUL bytes into the XML of a fixed set of parts, which
// our writer packs with valid relationships and checksums, so that mutations
// reach the reader's XML rather than dying at the archive and package checks.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "ooxml/package.h"

namespace kestrova_fuzz {

inline const std::string REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Up to `count` pieces of `input` between NUL bytes; missing ones are empty.
inline std::vector<std::string> split_parts(std::string_view input, std::size_t count) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() < count) {
        const std::size_t nul = input.find('\0', start);
        parts.emplace_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    parts.resize(count);
    return parts;
}

// True when `xml` parses as a document. Parts that do not are left out of
// the package (with their relationships), so that one broken part costs only
// itself and the rest still reaches the reader; an input whose main part does
// not parse is passed over. The package check's refusal of malformed XML is
// what fuzz_ooxml and fuzz_xml_halves fuzz, and inputs spent on it here would
// crowd the readers out of the corpus.
inline bool well_formed(const std::string& xml) {
    pugi::xml_document document;
    return !xml.empty() && document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
}

struct Rel {
    std::string id;
    std::string type;  // the last segment of the relationship type
    std::string target;
};

inline std::string relationships(const std::vector<Rel>& rels) {
    std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Rel& r : rels) {
        out += "<Relationship Id=\"" + r.id + "\" Type=\"" + REL_NS + "/" + r.type + "\" Target=\"" + r.target + "\"/>";
    }
    return out + "</Relationships>";
}

// A package whose main part `main` has the content type `main_type`;
// `members` are the remaining parts (XML or binary) in order.
struct Member {
    std::string name;
    std::string bytes;
    bool binary = false;
};

inline std::string package(const std::string& main, const std::string& main_type, const std::vector<Member>& members,
                           const std::string& defaults = "") {
    kestrova::OOXMLLimits limits;
    limits.max_xml_nodes = 20000;
    kestrova::ooxml::PackageWriter writer(limits);
    writer.add_xml("[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
                       defaults + "<Override PartName=\"/" + main + "\" ContentType=\"" + main_type + "\"/></Types>");
    writer.add_xml("_rels/.rels", relationships({{"rId1", "officeDocument", main}}));
    for (const Member& m : members) {
        if (m.binary) {
            writer.add_binary(m.name, m.bytes);
        } else {
            writer.add_xml(m.name, m.bytes);
        }
    }
    return writer.finish();
}

}  // namespace kestrova_fuzz

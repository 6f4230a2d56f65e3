#pragma once
// The body paragraphs of a main document part, two ways: one pass over the
// UTF-8 text without building a tree (the common case, and the fast one), and
// a pugixml tree for parts in other encodings. Both give the same paragraphs.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::ooxml::docx_detail {

// One top-level body paragraph: its text and its style id (w:pStyle), as
// stored; empty when it names none.
struct RawParagraph {
    std::string text;
    std::string style_id;
    bool operator==(const RawParagraph&) const = default;
};

// What a scan read while finding the ends of start tags: the bytes its
// searches passed over, which stays within the size of the part.
struct ScanWork {
    std::size_t tag_bytes = 0;
};

// Absent when the part is not UTF-8 (a byte-order mark or declaration of
// another encoding). The part must be well-formed XML without a document type
// declaration, as the package check guarantees.
std::optional<std::vector<RawParagraph>> scan_body_paragraphs(std::string_view xml, ScanWork* work = nullptr);

// The same from a pugixml tree; OOXMLReadError when the part does not parse.
// `xml` is parsed in place.
std::vector<RawParagraph> tree_body_paragraphs(std::string& xml, std::string_view part_name);

}  // namespace kestrova::ooxml::docx_detail

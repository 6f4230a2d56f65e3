#pragma once
// The streaming check of one XML part: no document type or entity
// declarations, bounded nodes and depth, one root. Only the small parts the
// package check reads back (content types, relationships) keep a record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct XML_ParserStruct;

namespace kestrova::ooxml_detail {

// Names are "{namespace}local", or "local" without a namespace.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;

    const std::string* attribute(std::string_view attribute_name) const;
};

// The root and its child elements; deeper elements are checked, not kept.
struct XmlRecord {
    XmlElement root;
    std::vector<XmlElement> children;
};

// The parser is given a part in pieces of `piece_bytes` (tests use small
// ones); by default a part in memory goes in whole. The installed expat
// reads an unfinished token again from its start on every piece, so pieces
// make one long attribute or comment cost quadratic time.
struct XmlBounds {
    std::uint64_t max_nodes = 0;
    std::uint64_t max_depth = 0;
    std::size_t piece_bytes = WHOLE_PART;
    static constexpr std::size_t WHOLE_PART = 0x7FFFFFFF;
};

std::string_view local_name(std::string_view name);
// Gives `bytes` to the parser in as few calls as its length type allows (see
// XmlBounds); false at the parser's first error.
bool parse_whole(XML_ParserStruct* parser, std::string_view bytes, bool final);
// True when a part's bytes are UTF-8: a UTF-8 byte-order mark or none, and
// no declaration naming another encoding.
bool is_utf8_part(std::string_view xml);
std::string_view namespace_of(std::string_view name);

// Throws OOXMLPreflightError naming `part`; `budget` runs at every check
// point and may throw, and only ever on the calling thread. A part of 1 MiB
// or more is parsed in two halves on two threads when it can be.
std::optional<XmlRecord> check_xml(std::string_view bytes, std::string_view part, const XmlBounds& bounds,
                                   const std::function<void()>& budget, bool keep_record);

// The two-halves check split at the start tag at `k` (normally the first
// one past the middle): true when the part passed, false when only the
// sequential check can decide, as at a `k` where no start tag begins.
// Raises only the budget's own failures.
bool check_xml_halves_at(std::string_view bytes, std::size_t k, std::string_view part, const XmlBounds& bounds,
                         const std::function<void()>& budget);

}  // namespace kestrova::ooxml_detail

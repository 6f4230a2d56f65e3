#include "ooxml_preflight/xml_check.h"

#include <expat.h>
#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <map>
#include <memory>

#include "data_boundary/text.h"
#include "ooxml_preflight/errors.h"
#include "ooxml_preflight/helper_thread.h"

namespace kestrova::ooxml_detail {

namespace msg = ooxml_preflight_messages;

namespace {

// Expat joins namespace and local name with this; it cannot occur in XML text.
constexpr char NS_SEPARATOR = '\x01';

std::string braced(const XML_Char* raw) {
    std::string_view text(raw);
    const std::size_t sep = text.find(NS_SEPARATOR);
    if (sep == std::string_view::npos) return std::string(text);
    return fmt::format("{{{}}}{}", text.substr(0, sep), text.substr(sep + 1));
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// State shared with the callbacks. They never throw through expat: the first
// failure is kept, the parser stopped, and the failure raised afterwards.
struct Check {
    XML_Parser parser = nullptr;
    std::string_view part;
    const XmlBounds* bounds = nullptr;
    const std::function<void()>* budget = nullptr;
    bool keep = false;
    std::uint64_t nodes = 0;
    std::uint64_t depth = 0;
    bool seen_root = false;
    std::exception_ptr failure;
    XmlRecord record;

    // Used when one large part is checked in two halves (see below).
    std::vector<std::pair<std::string, std::string>> bindings;  // in scope, innermost last
    std::uint64_t max_depth_seen = 0;
    std::uint64_t probe_index = 0;  // where the probe element must begin
    bool probe_wanted = false;
    bool probe_seen = false;
    std::uint64_t probe_depth = 0;
    std::map<std::string, std::string> bindings_at_probe;
    bool fragment = false;  // the second half, inside a wrapper element

    std::map<std::string, std::string> scope() const {
        std::map<std::string, std::string> in_scope;
        for (const auto& [prefix, uri] : bindings) {
            if (uri.empty()) {
                in_scope.erase(prefix);
            } else {
                in_scope[prefix] = uri;
            }
        }
        return in_scope;
    }

    void fail(std::exception_ptr error) {
        if (!failure) failure = std::move(error);
        XML_StopParser(parser, XML_FALSE);
    }
    void refuse(std::string_view message) {
        fail(std::make_exception_ptr(OOXMLPreflightError(fmt::format(fmt::runtime(message), part))));
    }
    // The clock and the cancel check every so many callbacks: often enough
    // to stop within microseconds, rarely enough to cost nothing per element.
    unsigned until_budget = 0;
    bool run_budget() {
        if (until_budget-- != 0) return true;
        until_budget = 255;
        try {
            (*budget)();
            return true;
        } catch (...) {
            fail(std::current_exception());
            return false;
        }
    }
};

Check& state(void* data) { return *static_cast<Check*>(data); }

bool blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    Check& check = state(data);
    if (check.failure || !check.run_budget()) return;
    if (++check.nodes > check.bounds->max_nodes) return check.refuse(msg::XML_NODES);
    if (++check.depth > check.bounds->max_depth) return check.refuse(msg::XML_DEPTH);
    if (check.depth == 1) {
        if (check.seen_root) return check.refuse(msg::XML_ROOTS);
        check.seen_root = true;
    }
    check.max_depth_seen = std::max(check.max_depth_seen, check.depth);
    if (check.probe_wanted && !check.probe_seen &&
        static_cast<std::uint64_t>(XML_GetCurrentByteIndex(check.parser)) == check.probe_index) {
        check.probe_seen = true;
        check.probe_depth = check.depth;
        check.bindings_at_probe = check.scope();
    }
    if (check.fragment && check.depth == 1) check.bindings_at_probe = check.scope();
    if (!check.keep || check.depth > 2) return;
    XmlElement element;
    element.name = braced(name);
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) element.attributes.emplace_back(braced(a[0]), a[1]);
    if (check.depth == 1) {
        check.record.root = std::move(element);
    } else {
        check.record.children.push_back(std::move(element));
    }
}

void XMLCALL on_end(void* data, const XML_Char*) {
    Check& check = state(data);
    if (check.failure || !check.run_budget()) return;
    if (check.depth == 0) return check.refuse(msg::XML_BOUNDARY);
    // The second half must never close its wrapper.
    if (check.fragment && check.depth == 1) return check.refuse(msg::XML_MALFORMED);
    --check.depth;
}

void XMLCALL on_namespace_start(void* data, const XML_Char* prefix, const XML_Char* uri) {
    state(data).bindings.emplace_back(prefix ? prefix : "", uri ? uri : "");
}

void XMLCALL on_namespace_end(void* data, const XML_Char*) {
    Check& check = state(data);
    if (!check.bindings.empty()) check.bindings.pop_back();
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    state(data).refuse(msg::XML_FORBIDDEN);
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    state(data).refuse(msg::XML_FORBIDDEN);
}

void XMLCALL on_unparsed(void* data, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*,
                         const XML_Char*) {
    state(data).refuse(msg::XML_FORBIDDEN);
}

void XMLCALL on_skipped(void* data, const XML_Char*, int) { state(data).refuse(msg::XML_FORBIDDEN); }

int XMLCALL on_external(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    state(XML_GetUserData(parser)).refuse(msg::XML_FORBIDDEN);
    return XML_STATUS_ERROR;
}

}  // namespace

const std::string* XmlElement::attribute(std::string_view attribute_name) const {
    for (const auto& [key, value] : attributes) {
        if (key == attribute_name) return &value;
    }
    return nullptr;
}

std::string_view local_name(std::string_view name) {
    if (!name.empty() && name.front() == '{') {
        const std::size_t close = name.find('}');
        if (close != std::string_view::npos) return name.substr(close + 1);
    }
    return name;
}

std::string_view namespace_of(std::string_view name) {
    if (!name.empty() && name.front() == '{') {
        const std::size_t close = name.find('}');
        if (close != std::string_view::npos) return name.substr(1, close - 1);
    }
    return {};
}

bool is_utf8_part(std::string_view xml) {
    if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
    if (xml.size() >= 2 && (xml[0] == '\0' || xml[1] == '\0' || xml.starts_with("\xFE\xFF") || xml.starts_with("\xFF\xFE"))) {
        return false;
    }
    if (!xml.starts_with("<?xml")) return true;
    const std::string_view declaration = xml.substr(0, xml.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    const std::size_t open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos) return false;
    const std::size_t close = declaration.find(declaration[open], open + 1);
    return text::ascii_lower(declaration.substr(open + 1, close == std::string_view::npos ? 0 : close - open - 1)) ==
           "utf-8";
}

bool parse_whole(XML_Parser parser, std::string_view bytes, bool final) {
    do {
        const std::size_t piece = std::min(bytes.size(), XmlBounds::WHOLE_PART);
        const bool last = piece == bytes.size();
        if (XML_Parse(parser, bytes.data(), static_cast<int>(piece), final && last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            return false;
        }
        bytes.remove_prefix(piece);
    } while (!bytes.empty());
    return true;
}

namespace {

using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

Parser make_parser(Check& check, bool with_namespaces) {
    Parser owner(XML_ParserCreateNS(nullptr, NS_SEPARATOR));
    if (!owner) throw std::bad_alloc();
    XML_Parser parser = owner.get();
    check.parser = parser;
    XML_SetUserData(parser, &check);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetEntityDeclHandler(parser, on_entity);
    XML_SetUnparsedEntityDeclHandler(parser, on_unparsed);
    XML_SetSkippedEntityHandler(parser, on_skipped);
    XML_SetExternalEntityRefHandler(parser, on_external);
    if (with_namespaces) XML_SetNamespaceDeclHandler(parser, on_namespace_start, on_namespace_end);
    return owner;
}

// Feeds `bytes` in pieces, running the budget before each; false at the
// first error (the parser's or a handler's, kept in the check).
bool feed(Check& check, std::string_view bytes, const XmlBounds& bounds, const std::function<void()>& budget,
          bool final) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        try {
            budget();
        } catch (...) {
            check.failure = std::current_exception();
            return false;
        }
        const std::size_t piece = std::min({bounds.piece_bytes, XmlBounds::WHOLE_PART, bytes.size() - offset});
        if (XML_Parse(check.parser, bytes.data() + offset, static_cast<int>(piece), XML_FALSE) != XML_STATUS_OK ||
            check.failure) {
            return false;
        }
        offset += piece;
    }
    if (!final) return true;
    return XML_Parse(check.parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK && !check.failure;
}

// --- one large part in two halves ---------------------------------------------------
//
// The first half P = bytes[0, k) is parsed on the calling thread and the
// second half S = bytes[k, n) at the same time on another, inside a wrapper
// element that declares the namespaces the root element declares. Where
// that parser meets an end tag closing an element opened in P (a tag
// mismatch with only the wrapper open), the content before it is balanced;
// a fresh wrapper parser goes on after that end tag. So S becomes runs of
// balanced content, each followed by such an end tag, and a rest after the
// last one. The first parser then reads, after P, an empty probe element
// in place of each run followed by its end tag as written, and the rest as
// written. The whole is accepted only when
//   - each probe's start is reported exactly where it was put, inside the
//     root (so the text before it ends between tokens in content, not in
//     a comment, a tag or a value),
//   - the namespaces in scope at each probe are the wrapper's,
//   - both parsers pass every check, and the node count and depth, added
//     up, are within the bounds.
// Then the part is well-formed exactly when the sequential check says so,
// since balanced content may stand in any content position. Anything else
// (a failure, a guess that does not hold) leaves the decision to the
// sequential check, which also gives the exact message.

constexpr std::size_t SPLIT_BYTES = 1 << 20;
constexpr std::string_view PROBE = "kestrova-split-probe";
constexpr std::string_view WRAPPER = "kestrova-split-wrapper";
constexpr std::size_t MAX_DECLARATION_BYTES = 64 * 1024;

bool name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The root's namespace declarations as written, when the part is UTF-8
// and its root start tag can be found.
std::optional<std::string> root_declarations(std::string_view xml) {
    if (!is_utf8_part(xml)) return std::nullopt;
    if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
    std::size_t i = 0;
    while (true) {
        i = xml.find('<', i);
        if (i == std::string_view::npos || i + 1 >= xml.size()) return std::nullopt;
        if (xml.substr(i).starts_with("<!--")) {
            const std::size_t close = xml.find("-->", i + 4);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 3;
        } else if (xml[i + 1] == '?') {
            const std::size_t close = xml.find("?>", i);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 2;
        } else if (name_start(xml[i + 1])) {
            break;
        } else {
            return std::nullopt;  // a document type declaration, or not XML
        }
    }
    // The root's attributes; only namespace declarations are kept.
    std::string declarations;
    std::size_t a = i + 1;
    while (a < xml.size() && !blank_char(xml[a]) && xml[a] != '>' && xml[a] != '/') ++a;
    while (a < xml.size()) {
        while (a < xml.size() && blank_char(xml[a])) ++a;
        if (a >= xml.size() || xml[a] == '>' || xml[a] == '/') break;
        const std::size_t equals = xml.find('=', a);
        if (equals == std::string_view::npos) return std::nullopt;
        std::string_view name = xml.substr(a, equals - a);
        while (!name.empty() && blank_char(name.back())) name.remove_suffix(1);
        std::size_t open = equals + 1;
        while (open < xml.size() && blank_char(xml[open])) ++open;
        if (open >= xml.size() || (xml[open] != '"' && xml[open] != '\'')) return std::nullopt;
        const std::size_t close = xml.find(xml[open], open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (name == "xmlns" || name.starts_with("xmlns:")) {
            declarations += ' ';
            declarations += xml.substr(a, close + 1 - a);
        }
        a = close + 1;
    }
    return declarations;
}

// Whether a start tag (or what reads as one) begins at `i`.
bool start_tag_at(std::string_view xml, std::size_t i) {
    return i + 1 < xml.size() && xml[i] == '<' && name_start(xml[i + 1]);
}

// The first start tag at or after the middle.
std::optional<std::size_t> split_point(std::string_view xml) {
    for (std::size_t i = xml.find('<', xml.size() / 2); i != std::string_view::npos; i = xml.find('<', i + 1)) {
        if (start_tag_at(xml, i)) return i;
    }
    return std::nullopt;
}

// The second half as the second parser found it: runs of balanced content,
// each followed by an end tag that closes an element opened before it
// (which the first parser then checks in place), and the rest from the
// last such end tag on, which the first parser reads itself.
struct Segment {
    std::size_t begin = 0, end = 0;  // balanced content, in S
    std::size_t close_end = 0;       // the closing end tag is S[end, close_end)
    std::uint64_t nodes = 0;
    std::uint64_t depth = 0;  // deepest element, counted from the segment's level
    std::map<std::string, std::string> bindings;
};

struct SecondHalf {
    bool usable = false;
    std::vector<Segment> segments;
    std::size_t rest = 0;  // S[rest, n): read by the first parser itself
};

SecondHalf check_second_half(std::string_view tail, const std::string& declarations, std::string_view part,
                             const XmlBounds& bounds, const std::atomic<bool>& stop) {
    SecondHalf half;
    const std::function<void()> budget = [&stop] {
        if (stop.load(std::memory_order_relaxed)) throw std::runtime_error("stopped");
    };
    const std::string opening = "<" + std::string(WRAPPER) + declarations + ">";
    std::size_t at = 0;
    while (true) {
        // No part closes more elements than it may nest.
        if (half.segments.size() > bounds.max_depth) return half;
        Check check;
        check.part = part;
        check.bounds = &bounds;
        check.budget = &budget;
        check.fragment = true;
        const Parser owner = make_parser(check, true);
        if (!feed(check, opening, bounds, budget, false) || check.depth != 1) return half;
        if (feed(check, tail.substr(at), bounds, budget, false)) {
            half.rest = at;
            half.usable = true;
            return half;
        }
        if (check.failure || XML_GetErrorCode(check.parser) != XML_ERROR_TAG_MISMATCH || check.depth != 1) return half;
        // The parser reports the mismatch at the end tag's name, after "</".
        const auto index = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(check.parser));
        if (index < opening.size() + 2) return half;
        const std::size_t end = at + static_cast<std::size_t>(index - opening.size() - 2);
        if (end + 1 >= tail.size() || tail[end] != '<' || tail[end + 1] != '/') return half;
        const std::size_t close = tail.find('>', end);
        if (close == std::string_view::npos) return half;
        half.segments.push_back({at, end, close + 1, check.nodes - 1, check.max_depth_seen - 1, check.bindings_at_probe});
        at = close + 1;
    }
}

// True when the part passed; false when the sequential check must decide.
// Only the budget's own failures (cancel, time) are raised.
bool checked_in_two_halves(std::string_view bytes, std::optional<std::size_t> k, std::string_view part,
                           const XmlBounds& bounds, const std::function<void()>& budget) {
    const std::optional<std::string> declarations = root_declarations(bytes);
    // Every run of the second half repeats the declarations: keep them short.
    // The second half must open with a start tag: a split anywhere else is
    // not what the checks below were made for.
    if (!declarations || declarations->size() > MAX_DECLARATION_BYTES || !k || !start_tag_at(bytes, *k)) return false;
    const std::string_view head = bytes.substr(0, *k);
    const std::string_view tail = bytes.substr(*k);

    SecondHalf second;
    HelperThread helper(true, [&](const std::atomic<bool>& stop) {
        second = check_second_half(tail, *declarations, part, bounds, stop);
    });
    if (!helper.started()) return false;

    Check check;
    check.part = part;
    check.bounds = &bounds;
    check.budget = &budget;
    const Parser owner = make_parser(check, true);
    const auto raise_budget_failure = [&check] {
        if (!check.failure) return;
        try {
            std::rethrow_exception(check.failure);
        } catch (const OOXMLPreflightCancelled&) {
            throw;
        } catch (const OOXMLPreflightTimeout&) {
            throw;
        } catch (...) {
        }
    };
    if (!feed(check, head, bounds, budget, false)) {
        raise_budget_failure();
        return false;
    }
    helper.wait(budget);
    if (!second.usable) return false;

    // Each run of balanced content becomes an empty probe element, which
    // must start exactly where it was put, inside the root, with the
    // wrapper's namespaces in scope; its closing end tag follows as it is.
    const std::string probe = "<" + std::string(PROBE) + "/>";
    std::uint64_t fed = head.size();
    std::uint64_t nodes = 0;
    std::uint64_t depth = 0;
    for (const Segment& segment : second.segments) {
        check.probe_wanted = true;
        check.probe_seen = false;
        check.probe_index = fed;
        const std::string_view closing = tail.substr(segment.end, segment.close_end - segment.end);
        const bool fed_probe = feed(check, probe, bounds, budget, false);
        if (!fed_probe || !check.probe_seen || check.probe_depth < 2 || check.bindings_at_probe != segment.bindings) {
            raise_budget_failure();
            return false;
        }
        check.probe_wanted = false;
        nodes += segment.nodes;
        depth = std::max(depth, check.probe_depth - 1 + segment.depth);
        if (!feed(check, closing, bounds, budget, false)) {
            raise_budget_failure();
            return false;
        }
        fed += probe.size() + closing.size();
    }
    if (!feed(check, tail.substr(second.rest), bounds, budget, true)) {
        raise_budget_failure();
        return false;
    }
    nodes += check.nodes - second.segments.size();
    depth = std::max(depth, check.max_depth_seen);
    return check.seen_root && check.depth == 0 && nodes <= bounds.max_nodes && depth <= bounds.max_depth;
}

}  // namespace

bool check_xml_halves_at(std::string_view bytes, std::size_t k, std::string_view part, const XmlBounds& bounds,
                         const std::function<void()>& budget) {
    return checked_in_two_halves(bytes, k, part, bounds, budget);
}

std::optional<XmlRecord> check_xml(std::string_view bytes, std::string_view part, const XmlBounds& bounds,
                                   const std::function<void()>& budget, bool keep_record) {
    if (!keep_record && bytes.size() >= SPLIT_BYTES &&
        checked_in_two_halves(bytes, split_point(bytes), part, bounds, budget)) {
        return std::nullopt;
    }
    Check check;
    check.part = part;
    check.bounds = &bounds;
    check.budget = &budget;
    check.keep = keep_record;
    const Parser owner = make_parser(check, false);
    XML_Parser parser = owner.get();

    const auto finish = [&](XML_Status status) {
        if (check.failure) std::rethrow_exception(check.failure);
        if (status == XML_STATUS_OK) return;
        const XML_Error code = XML_GetErrorCode(parser);
        const bool decoding = code == XML_ERROR_UNKNOWN_ENCODING || code == XML_ERROR_INCORRECT_ENCODING;
        throw OOXMLPreflightError(fmt::format(fmt::runtime(decoding ? msg::XML_DECODE : msg::XML_MALFORMED), part));
    };
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        budget();
        const std::size_t piece = std::min({bounds.piece_bytes, XmlBounds::WHOLE_PART, bytes.size() - offset});
        finish(XML_Parse(parser, bytes.data() + offset, static_cast<int>(piece), XML_FALSE));
        offset += piece;
    }
    budget();
    finish(XML_Parse(parser, nullptr, 0, XML_TRUE));
    if (!check.seen_root || check.depth != 0) {
        throw OOXMLPreflightError(fmt::format(fmt::runtime(msg::XML_MALFORMED), part));
    }
    if (!keep_record) return std::nullopt;
    return std::move(check.record);
}

}  // namespace kestrova::ooxml_detail

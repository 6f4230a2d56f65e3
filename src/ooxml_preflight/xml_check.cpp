#include "ooxml_preflight/xml_check.h"

#include <expat.h>
#include <fmt/format.h>

#include <exception>
#include <memory>

#include "ooxml_preflight/errors.h"

namespace kestrova::ooxml_detail {

namespace msg = ooxml_messages;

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

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    Check& check = state(data);
    if (check.failure || !check.run_budget()) return;
    if (++check.nodes > check.bounds->max_nodes) return check.refuse(msg::XML_NODES);
    if (++check.depth > check.bounds->max_depth) return check.refuse(msg::XML_DEPTH);
    if (check.depth == 1) {
        if (check.seen_root) return check.refuse(msg::XML_ROOTS);
        check.seen_root = true;
    }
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
    --check.depth;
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

std::optional<XmlRecord> check_xml(std::string_view bytes, std::string_view part, const XmlBounds& bounds,
                                   const std::function<void()>& budget, bool keep_record) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(XML_ParserCreateNS(nullptr, NS_SEPARATOR));
    if (!owner) throw std::bad_alloc();
    Check check;
    check.parser = owner.get();
    check.part = part;
    check.bounds = &bounds;
    check.budget = &budget;
    check.keep = keep_record;
    XML_Parser parser = owner.get();
    XML_SetUserData(parser, &check);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetEntityDeclHandler(parser, on_entity);
    XML_SetUnparsedEntityDeclHandler(parser, on_unparsed);
    XML_SetSkippedEntityHandler(parser, on_skipped);
    XML_SetExternalEntityRefHandler(parser, on_external);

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
        const std::size_t piece = std::min(bounds.piece_bytes, bytes.size() - offset);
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

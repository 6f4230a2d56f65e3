/*
 * Extracts the top-level body paragraphs of a WordprocessingML main part in one of two ways.
 * scan_body_paragraphs walks the raw UTF-8 bytes once with a stack of contexts and decodes only
 * the character data it keeps; it returns nullopt for any other encoding. tree_body_paragraphs
 * parses the part with pugixml in place and walks the same elements. Both take text from runs
 * placed directly in a paragraph or inside the listed run containers, add TAB and LF for tab and
 * break elements, and read the paragraph's pStyle value as its style id.
 */
#include "ooxml/docx_scan.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "ooxml/errors.h"
#include "ooxml/package.h"
#include "ooxml/xml_nodes.h"
#include "ooxml_preflight/xml_check.h"

namespace kestrova::ooxml::docx_detail {

namespace {

// Elements inside a paragraph whose runs belong to its text. Deletions
// (del, moveFrom), properties and alternate content (whose choices repeat
// the same runs) are left out.
bool is_run_container(std::string_view local) {
    // Callers pass local names, so a match holds whatever namespace prefix the element has.
    static constexpr std::string_view CONTAINERS[] = {"hyperlink",  "ins",       "moveTo",    "smartTag", "sdt",
                                                      "sdtContent", "fldSimple", "customXml", "dir",      "bdo"};
    return std::find(std::begin(CONTAINERS), std::end(CONTAINERS), local) != std::end(CONTAINERS);
}

// Encodes one code point as 1 to 4 UTF-8 bytes. Example: 0xE9 is below 0x800 and becomes 0xC3
// 0xA9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Character data as an XML parser reports it: line ends normalised to LF,
// references decoded (`references` false inside CDATA); in attribute values
// white space becomes blanks.
void append_character_data(std::string& out, std::string_view data, bool references, bool attribute) {
    // Most runs of text hold nothing to decode.
    if (!attribute && data.find('\r') == std::string_view::npos &&
        (!references || data.find('&') == std::string_view::npos)) {
        out.append(data);
        return;
    }
    // Otherwise the data is copied in plain stretches, stopping at each '\r', each '&' (when
    // references are decoded) and, in attributes, each LF or TAB; each of these characters is then
    // handled on its own.
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t plain = i;
        while (plain < data.size() && data[plain] != '\r' && !(references && data[plain] == '&') &&
               !(attribute && (data[plain] == '\n' || data[plain] == '\t'))) {
            ++plain;
        }
        out.append(data.substr(i, plain - i));
        if (plain == data.size()) break;
        i = plain;
        const char c = data[i];
        if (c == '\r') {
            out += attribute ? ' ' : '\n';
            // CR LF counts as one line end. Example: "a\r\nb" gives "a\nb" in text and "a b" in an
            // attribute.
            i += (i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
        } else if (c == '\n' || c == '\t') {
            out += ' ';
            ++i;
        } else {
            const std::size_t semicolon = data.find(';', i);
            // An '&' with no ';' after it is copied unchanged, together with the rest of the data.
            if (semicolon == std::string_view::npos) {
                out.append(data.substr(i));
                break;
            }
            // Entity names outside this list are dropped, along with their '&' and ';'.
            const std::string_view name = data.substr(i + 1, semicolon - i - 1);
            if (name == "lt") out += '<';
            else if (name == "gt") out += '>';
            else if (name == "amp") out += '&';
            else if (name == "quot") out += '"';
            else if (name == "apos") out += '\'';
            else if (name.starts_with("#")) {
                // Numeric references may be decimal ("&#233;") or hex ("&#xE9;"); a reference
                // whose digits do not all parse, or whose value exceeds 0x10FFFF, is dropped.
                const bool hex = name.size() > 1 && name[1] == 'x';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                std::uint32_t code = 0;
                const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                if (error == std::errc() && end == digits.data() + digits.size() && code <= 0x10FFFF) append_utf8(out, code);
            }
            i = semicolon + 1;
        }
    }
}

// One entry per open element, naming what the scanner reads inside it. No branch below matches a
// child of Skip (or of Text), so that child is pushed as Skip too, and the whole subtree is
// ignored.
enum class Context : unsigned char { Document, Body, Paragraph, Container, Run, Text, Properties, Skip };

// XML white space; it ends a tag name and separates attributes.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// work, when given, counts the bytes searched inside tags.
std::optional<std::vector<RawParagraph>> scan_body_paragraphs(std::string_view xml, ScanWork* work) {
    if (!ooxml_detail::is_utf8_part(xml)) return std::nullopt;
    if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
    std::vector<RawParagraph> paragraphs;
    std::vector<Context> stack;
    stack.reserve(32);
    bool body_seen = false;
    bool properties_seen = false;
    bool style_seen = false;
    // The paragraph being built: reset at each body p start tag and moved into the result when
    // that element closes.
    RawParagraph current;
    const std::size_t n = xml.size();
    std::size_t i = 0;
    while (i < n) {
        // Character data between tags is kept only when the innermost open element is a run's t.
        const bool in_text = !stack.empty() && stack.back() == Context::Text;
        const std::size_t lt = xml.find('<', i);
        if (in_text) append_character_data(current.text, xml.substr(i, lt - i), true, false);
        // A missing '<', or a '<' as the last byte, ends the scan with whatever has been read so
        // far.
        if (lt == std::string_view::npos || lt + 1 >= n) break;
        i = lt;
        const char next = xml[i + 1];
        // End tags are not matched by name: any end tag closes the innermost open element, so the
        // scan depends on the part being properly nested. Closing a Paragraph entry emits the
        // paragraph.
        if (next == '/') {
            const std::size_t gt = xml.find('>', i);
            if (!stack.empty()) {
                if (stack.back() == Context::Paragraph) paragraphs.push_back(std::move(current));
                stack.pop_back();
            }
            i = gt == std::string_view::npos ? n : gt + 1;
            continue;
        }
        // Processing instructions, comments and declarations are skipped; CDATA is kept undecoded,
        // and only inside t.
        if (next == '?') {
            const std::size_t end = xml.find("?>", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            continue;
        }
        if (next == '!') {
            const std::string_view rest = xml.substr(i);
            if (rest.starts_with("<!--")) {
                const std::size_t end = xml.find("-->", i + 4);
                i = end == std::string_view::npos ? n : end + 3;
            } else if (rest.starts_with("<![CDATA[")) {
                const std::size_t end = xml.find("]]>", i + 9);
                const std::size_t stop = end == std::string_view::npos ? n : end;
                if (in_text) append_character_data(current.text, xml.substr(i + 9, stop - i - 9), false, false);
                i = end == std::string_view::npos ? n : end + 3;
            } else {
                const std::size_t gt = xml.find('>', i);
                i = gt == std::string_view::npos ? n : gt + 1;
            }
            continue;
        }
        // A start tag: its name, then the end of the tag past quoted values.
        std::size_t name_end = i + 1;
        while (name_end < n && !blank(xml[name_end]) && xml[name_end] != '/' && xml[name_end] != '>') ++name_end;
        // local_name drops any namespace prefix, so "w:p" reads as "p".
        const std::string_view local = local_name(xml.substr(i + 1, name_end - i - 1));
        // The tag ends at the first '>' outside quoted values. Each search
        // starts where the last one stopped, so a tag with many attributes
        // is read once, not once per attribute.
        std::size_t end = name_end;
        while (true) {
            const std::size_t stop = xml.find_first_of("\"'>", end);
            if (work != nullptr) work->tag_bytes += (stop == std::string_view::npos ? n : stop + 1) - end;
            if (stop == std::string_view::npos) {
                end = n;
                break;
            }
            if (xml[stop] == '>') {
                end = stop;
                break;
            }
            // A quote opens a value, and the tag cannot end until the same quote closes it, so a
            // '>' inside a quoted "a>b" is passed over.
            const std::size_t close = xml.find(xml[stop], stop + 1);
            if (work != nullptr) work->tag_bytes += (close == std::string_view::npos ? n : close + 1) - (stop + 1);
            if (close == std::string_view::npos) {
                end = n;
                break;
            }
            end = close + 1;
        }
        // A tag ending in "/>" is acted on but not pushed, because no end tag will pop it.
        const bool empty = end > 0 && end < n && xml[end - 1] == '/';
        const std::string_view attributes = xml.substr(name_end, (end < n ? end : n) - name_end);
        // An unterminated tag consumes the rest of the input.
        i = end < n ? end + 1 : n;

        Context context = Context::Skip;
        const Context parent = stack.empty() ? Context::Skip : stack.back();
        // The root element, whatever its name, is Document. Only its first body child is read, and
        // only p elements directly inside body, so paragraphs inside tables are skipped.
        if (stack.empty()) {
            context = Context::Document;
        } else if (parent == Context::Document) {
            if (local == "body" && !body_seen) {
                context = Context::Body;
                body_seen = true;
            }
        } else if (parent == Context::Body) {
            if (local == "p") {
                context = Context::Paragraph;
                current = RawParagraph();
                properties_seen = false;
                style_seen = false;
            }
        } else if (parent == Context::Paragraph || parent == Context::Container) {
            if (local == "r") {
                context = Context::Run;
            } else if (is_run_container(local)) {
                context = Context::Container;
            } else if (parent == Context::Paragraph && local == "pPr" && !properties_seen) {
                context = Context::Properties;
                properties_seen = true;
            }
        } else if (parent == Context::Properties) {
            // Only the first pStyle in the paragraph's properties is read. Its val attribute is
            // found by hand, because tag attributes are not otherwise parsed.
            if (local == "pStyle" && !style_seen) {
                style_seen = true;
                // The first attribute whose local name is "val".
                std::size_t a = 0;
                while (a < attributes.size()) {
                    while (a < attributes.size() && (blank(attributes[a]) || attributes[a] == '/')) ++a;
                    const std::size_t equals = attributes.find('=', a);
                    if (equals == std::string_view::npos) break;
                    std::string_view name = attributes.substr(a, equals - a);
                    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
                    const std::size_t open = attributes.find_first_of("\"'", equals);
                    if (open == std::string_view::npos) break;
                    const std::size_t close = attributes.find(attributes[open], open + 1);
                    if (close == std::string_view::npos) break;
                    if (local_name(name) == "val") {
                        // The value is decoded as an attribute: references resolved and white
                        // space turned into blanks. Example: "Heading&#49;" gives "Heading1".
                        append_character_data(current.style_id, attributes.substr(open + 1, close - open - 1), true, true);
                        break;
                    }
                    a = close + 1;
                }
            }
        } else if (parent == Context::Run) {
            // Inside a run, t opens text, while tab, br and cr add their character as soon as the
            // start tag is seen, whether or not the element is empty.
            if (local == "t") context = Context::Text;
            else if (local == "tab") current.text += '\t';
            else if (local == "br" || local == "cr") current.text += '\n';
        }
        if (!empty) {
            stack.push_back(context);
        } else if (context == Context::Paragraph) {
            paragraphs.push_back(std::move(current));
        }
    }
    // A paragraph still open when the input ends is left out, because paragraphs are emitted only
    // when they close.
    return paragraphs;
}

namespace {

// The tree version of the Run and Text contexts: the text and CDATA children of each t in order,
// plus TAB or LF for tab and break elements. The parser has already decoded the entities.
void append_run(std::string& out, pugi::xml_node run) {
    for (pugi::xml_node item : run.children()) {
        if (item.type() != pugi::node_element) continue;
        const std::string_view local = local_name(item.name());
        if (local == "t") {
            for (pugi::xml_node text : item.children()) {
                if (text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata) out += text.value();
            }
        } else if (local == "tab") {
            out += '\t';
        } else if (local == "br" || local == "cr") {
            out += '\n';
        }
    }
}

// Recurses into run containers to any depth, as the scan does with its Container entries.
void append_paragraph_content(std::string& out, pugi::xml_node container) {
    for (pugi::xml_node node : container.children()) {
        if (node.type() != pugi::node_element) continue;
        const std::string_view local = local_name(node.name());
        if (local == "r") {
            append_run(out, node);
        } else if (is_run_container(local)) {
            append_paragraph_content(out, node);
        }
    }
}

}  // namespace

// Parses xml in place, so the caller's string is overwritten. parse_ws_pcdata keeps text nodes
// made only of white space, so a t holding a single blank still adds it, as in the scan.
// encoding_auto lets pugixml detect the encodings the byte scan declines.
std::vector<RawParagraph> tree_body_paragraphs(std::string& xml, std::string_view part_name) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer_inplace(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    // A parse failure throws OOXMLReadError naming the part and the parser's description.
    if (!parsed) {
        throw OOXMLReadError(
            fmt::format(fmt::runtime(ooxml_messages::BAD_PART_XML), part_name, parsed.description()));
    }
    std::vector<RawParagraph> paragraphs;
    // Only p elements directly under the root's body are read, as in the scan; the style id is the
    // val of the paragraph's pPr/pStyle.
    for (pugi::xml_node node : child(document.document_element(), "body").children()) {
        if (node.type() != pugi::node_element || !is(node, "p")) continue;
        RawParagraph paragraph;
        append_paragraph_content(paragraph.text, node);
        paragraph.style_id = attribute(child(child(node, "pPr"), "pStyle"), "val");
        paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

}  // namespace kestrova::ooxml::docx_detail

#include "ooxml/docx_reader.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace kestrova::ooxml {

namespace {

bool is(pugi::xml_node node, std::string_view local) { return local_name(node.name()) == local; }

// Attributes are matched by local name: packages use other prefixes than "w"
// now and then, and the strict namespace has the same local names.
std::string_view attribute(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_attribute attr : node.attributes()) {
        if (local_name(attr.name()) == local) return attr.value();
    }
    return {};
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node c : node.children()) {
        if (c.type() == pugi::node_element && is(c, local)) return c;
    }
    return {};
}

bool on_off(std::string_view value) { return value == "1" || value == "true" || value == "on"; }

// Elements inside a paragraph whose runs belong to its text. Deletions
// (del, moveFrom), properties and alternate content (whose choices repeat
// the same runs) are left out.
bool is_run_container(std::string_view local) {
    static constexpr std::string_view CONTAINERS[] = {"hyperlink",  "ins",       "moveTo", "smartTag", "sdt",
                                                      "sdtContent", "fldSimple", "customXml", "dir",   "bdo"};
    return std::find(std::begin(CONTAINERS), std::end(CONTAINERS), local) != std::end(CONTAINERS);
}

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

// Paragraph style names by style id, and the default paragraph style's name.
struct StyleNames {
    std::map<std::string, std::string, std::less<>> by_id;
    std::string default_name;
    bool from_part = false;

    std::string name_for(std::string_view id) const {
        if (id.empty()) return default_name;
        if (const auto found = by_id.find(id); found != by_id.end()) return found->second;
        if (!from_part) {
            // No styles part: the built-in heading ids still name their styles.
            if (id.size() == 8 && id.starts_with("Heading") && id[7] >= '1' && id[7] <= '9') {
                return fmt::format("Heading {}", id[7]);
            }
        }
        return default_name;
    }
};

StyleNames read_style_names(const OOXMLPackage& package, const std::string& main) {
    StyleNames names;
    for (const Relationship& relationship : package.relationships(main)) {
        if (relationship.external || type_suffix(relationship.type) != "styles" || !package.contains(relationship.target)) {
            continue;
        }
        const pugi::xml_document styles = package.parse(relationship.target, false);
        names.from_part = true;
        for (pugi::xml_node style : styles.document_element().children()) {
            if (style.type() != pugi::node_element || !is(style, "style")) continue;
            if (attribute(style, "type") != "paragraph") continue;
            const std::string name = display_style_name(attribute(child(style, "name"), "val"));
            if (on_off(attribute(style, "default")) && names.default_name.empty()) names.default_name = name;
            names.by_id.emplace(std::string(attribute(style, "styleId")), name);
        }
        break;
    }
    return names;
}

}  // namespace

std::string display_style_name(std::string_view stored_name) {
    static constexpr std::pair<std::string_view, std::string_view> BUILT_IN[] = {
        {"caption", "Caption"},     {"footer", "Footer"},       {"header", "Header"},
        {"heading 1", "Heading 1"}, {"heading 2", "Heading 2"}, {"heading 3", "Heading 3"},
        {"heading 4", "Heading 4"}, {"heading 5", "Heading 5"}, {"heading 6", "Heading 6"},
        {"heading 7", "Heading 7"}, {"heading 8", "Heading 8"}, {"heading 9", "Heading 9"},
    };
    for (const auto& [stored, shown] : BUILT_IN) {
        if (stored_name == stored) return std::string(shown);
    }
    return std::string(stored_name);
}

std::string heading_tag_for_style(std::string_view style_name) {
    if (!style_name.starts_with("Heading")) return {};
    // The last word after splitting at runs of white space, as the name reads.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t end = style_name.size();
    while (end > 0 && blank(style_name[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !blank(style_name[begin - 1])) --begin;
    const std::string_view last = style_name.substr(begin, end - begin);
    if (last == "1" || last == "2" || last == "3") return fmt::format("heading_{}", last);
    return {};
}

std::vector<DocxParagraph> read_docx_paragraphs(const OOXMLPackage& package) {
    const std::string main = package.main_part();
    const pugi::xml_document document = package.parse(main, true);
    const StyleNames styles = read_style_names(package, main);
    const pugi::xml_node body = child(document.document_element(), "body");
    std::vector<DocxParagraph> paragraphs;
    for (pugi::xml_node node : body.children()) {
        if (node.type() != pugi::node_element || !is(node, "p")) continue;
        DocxParagraph paragraph;
        append_paragraph_content(paragraph.text, node);
        paragraph.style_name = styles.name_for(attribute(child(child(node, "pPr"), "pStyle"), "val"));
        paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

KestrovaDocument read_docx(const PreparedOOXML& prepared, std::string title) {
    const OOXMLPackage package(prepared);
    const std::vector<DocxParagraph> paragraphs = read_docx_paragraphs(package);
    KestrovaDocument document;
    document.title = title.empty() ? std::string(IMPORTED_DOCUMENT_TITLE) : std::move(title);
    std::size_t line = 1;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) {
            document.text += '\n';
            ++line;
        }
        // A paragraph with soft line breaks covers several lines: the next
        // paragraph's line is counted from the breaks, not from its number.
        const std::size_t first = line;
        document.text += paragraphs[i].text;
        line += static_cast<std::size_t>(std::count(paragraphs[i].text.begin(), paragraphs[i].text.end(), '\n'));
        const std::string tag = heading_tag_for_style(paragraphs[i].style_name);
        if (!tag.empty()) {
            TagRange range;
            range.tag = tag;
            range.start = fmt::format("{}.0", first);
            range.end = fmt::format("{}.end", line);
            document.tags.push_back(std::move(range));
        }
    }
    return document;
}

KestrovaDocument load_docx(const std::filesystem::path& path, const std::optional<std::string>& title) {
    const PreparedOOXML prepared = prepare_ooxml(path, "docx");
    return read_docx(prepared, title ? *title : path.stem().string());
}

KestrovaDocument load_docx(SharedBytes bytes, const std::optional<std::string>& title) {
    const PreparedOOXML prepared = prepare_ooxml(std::move(bytes), "docx");
    return read_docx(prepared, title ? *title : std::string(IMPORTED_DOCUMENT_TITLE));
}

}  // namespace kestrova::ooxml

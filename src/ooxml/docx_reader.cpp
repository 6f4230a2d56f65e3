/*
 * Reads a DOCX package's main part into plain text lines with heading ranges. Paragraphs come from
 * a one-pass byte scan of the part, or from a parsed tree when the scan declines the part. Each
 * paragraph's style id is then mapped to a display name through the first styles part related to
 * the main part. read_docx joins the paragraphs with LF, counts lines including the soft breaks
 * inside paragraphs, and records a heading_1 to heading_3 range for each paragraph whose style
 * name ends in 1 to 3.
 */
#include "ooxml/docx_reader.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "ooxml/docx_scan.h"
#include "ooxml/xml_nodes.h"

namespace kestrova::ooxml {

namespace {

// Any value other than these three counts as off, for example "0" or "false".
bool on_off(std::string_view value) { return value == "1" || value == "true" || value == "on"; }

// Paragraph style names by style id, and the default paragraph style's name.
struct StyleNames {
    std::map<std::string, std::string, std::less<>> by_id;
    std::string default_name;
    // Set once a styles part has been read, even one with no paragraph styles; it turns off the
    // built-in heading fallback in name_for.
    bool from_part = false;

    // An empty id or an unknown id gives the default name. Example: with no styles part,
    // "Heading2" is 8 characters, starts with "Heading" and ends in a digit, so it gives "Heading
    // 2"; "Heading10" is 9 characters and gets the default name.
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

// Only the first internal styles relationship whose target is in the package is read, and the
// break stops after it. The first default paragraph style keeps the default name, and for
// duplicate style ids emplace keeps the first name.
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
            // Stored names such as "heading 1" are turned into display form, so that
            // heading_tag_for_style sees "Heading 1".
            const std::string name = display_style_name(attribute(child(style, "name"), "val"));
            if (on_off(attribute(style, "default")) && names.default_name.empty()) names.default_name = name;
            names.by_id.emplace(std::string(attribute(style, "styleId")), name);
        }
        break;
    }
    return names;
}

}  // namespace

// Only exact, case-sensitive matches are mapped; "Heading 1" and "HEADING 1" pass through
// unchanged.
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

// Example: for "Heading 2 " the trailing blank is skipped and the last word "2" gives "heading_2".
// "Heading12" has the whole name as its last word and gives an empty tag, and so does "Heading 4".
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
    // The one-pass scan reads the checked bytes in place; only the tree
    // (other encodings) needs a copy of its own.
    std::string owned;
    const std::string* xml = package.checked_part(main);
    // When the package offers no checked bytes for the main part, the part is read into owned, and
    // xml points there instead.
    if (!xml) {
        owned = package.read(main);
        xml = &owned;
    }
    // The scan returns nullopt only for a part that is not UTF-8. The tree parser parses in place
    // and so overwrites its input, which is why the checked bytes are copied into owned first.
    std::optional<std::vector<docx_detail::RawParagraph>> raw = docx_detail::scan_body_paragraphs(*xml);
    if (!raw) {
        if (xml != &owned) owned = *xml;
        raw = docx_detail::tree_body_paragraphs(owned, main);
    }
    const StyleNames styles = read_style_names(package, main);
    std::vector<DocxParagraph> paragraphs;
    paragraphs.reserve(raw->size());
    for (docx_detail::RawParagraph& paragraph : *raw) {
        // Paragraph text is moved out of raw, which is not used after this loop.
        paragraphs.push_back({std::move(paragraph.text), styles.name_for(paragraph.style_id)});
    }
    return paragraphs;
}

KestrovaDocument read_docx(const PreparedOOXML& prepared, std::string title) {
    const OOXMLPackage package(prepared);
    const std::vector<DocxParagraph> paragraphs = read_docx_paragraphs(package);
    KestrovaDocument document;
    // An empty title, whether given or taken from the file name, becomes IMPORTED_DOCUMENT_TITLE.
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
    // Without a title, a file's name minus its extension is used; for bytes the default title is
    // used.
    return read_docx(prepared, title ? *title : path.stem().string());
}

KestrovaDocument load_docx(SharedBytes bytes, const std::optional<std::string>& title) {
    const PreparedOOXML prepared = prepare_ooxml(std::move(bytes), "docx");
    return read_docx(prepared, title ? *title : std::string(IMPORTED_DOCUMENT_TITLE));
}

}  // namespace kestrova::ooxml

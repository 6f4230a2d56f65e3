/*
 * Builds a minimal DOCX package in memory from a document's text and title. The text is split into
 * lines, and each line becomes one paragraph of the main part. Fixed content types, relationships,
 * styles and section markup complete the package. The parts are handed to a PackageWriter in
 * order, content types first. The finished ZIP bytes come back with a count of the characters that
 * escaping replaced in the text and title, and saving builds the whole package before it touches
 * the file.
 */
#include "ooxml/docx_writer.h"

#include "core/atomic_write.h"
#include "data_boundary/xml_text.h"

namespace kestrova::ooxml {

namespace {

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

constexpr std::string_view CONTENT_TYPES =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

constexpr std::string_view ROOT_RELS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
    "core-properties\" Target=\"docProps/core.xml\"/>"
    "</Relationships>";

constexpr std::string_view DOCUMENT_RELS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// The default template's styles: the fonts and spacing every paragraph takes.
constexpr std::string_view STYLES_BODY =
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/>"
    "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
    "<w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/>"
    "</w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
    "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/>"
    "<w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
    "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
    "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>";

// US Letter with one-inch margins, in twentieths of a point.
constexpr std::string_view SECTION =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
    "w:gutter=\"0\"/></w:sectPr>";

// Length of the line boundary at `i`, or 0.
std::size_t boundary_at(std::string_view text, std::size_t i) noexcept {
    // Reads past the end as 0, which matches no case, so a CR, 0xC2 or 0xE2 at the last byte needs
    // no bounds check. For "a\r\nb", i = 1 gives 2, while "a\rb" gives 1.
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    switch (byte(i)) {
    case '\r': return byte(i + 1) == '\n' ? 2 : 1;
    case '\n':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E: return 1;
    case 0xC2: return byte(i + 1) == 0x85 ? 2 : 0;                                            // NEL
    case 0xE2: return byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9) ? 3 : 0;  // LS, PS
    default: return 0;
    }
}

// Gives how many characters XML forbids it replaced.
std::size_t append_paragraph(std::string& out, std::string_view line) {
    // An empty line still becomes a paragraph, one with no run, so blank lines are kept in the
    // output.
    if (line.empty()) {
        out += "<w:p/>";
        return 0;
    }
    std::size_t replaced = 0;
    out += "<w:p><w:r>";
    // Tabs become tab elements, as the reader reads them back.
    while (!line.empty()) {
        // With no tab, find gives npos and substr takes the rest of the line. "a\tb" gives a text
        // element for "a", a tab element, then one for "b". A leading tab skips the empty piece,
        // and a trailing tab empties the line and ends the loop with no empty text element.
        const std::size_t tab = line.find('\t');
        const std::string_view piece = line.substr(0, tab);
        if (!piece.empty()) {
            // xml:space="preserve" keeps the piece's leading, trailing and repeated spaces.
            out += "<w:t xml:space=\"preserve\">";
            replaced += append_xml_escaped_text(out, piece);
            out += "</w:t>";
        }
        if (tab == std::string_view::npos) break;
        out += "<w:tab/>";
        line.remove_prefix(tab + 1);
    }
    out += "</w:r></w:p>";
    return replaced;
}

std::string document_xml(std::string_view text, std::size_t& replaced) {
    std::string out;
    // A capacity estimate: the text plus half again for escapes and paragraph markup, plus room
    // for the fixed wrapper.
    out.reserve(text.size() + text.size() / 2 + 1024);
    out += XML_DECLARATION;
    out += "<w:document xmlns:w=\"";
    out += W_NS;
    out += "\" xmlns:r=\"";
    out += REL_NS;
    out += "\"><w:body>";
    // Each line yields exactly one paragraph, and empty text yields one empty line, so the body
    // always holds at least one paragraph before the section properties that close it.
    for (std::string_view line : split_docx_lines(text)) replaced += append_paragraph(out, line);
    out += SECTION;
    out += "</w:body></w:document>";
    return out;
}

std::string core_xml(std::string_view title, std::size_t& replaced) {
    std::string out(XML_DECLARATION);
    out +=
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<dc:title>";
    // Only the title's replacements are added to the count, since the creator is a fixed constant.
    replaced += append_xml_escaped_text(out, title);
    out += "</dc:title><dc:creator>";
    append_xml_escaped_text(out, DOCX_CREATOR);
    out += "</dc:creator></cp:coreProperties>";
    return out;
}

std::string with_declaration(std::string_view body) {
    std::string out(XML_DECLARATION);
    out += body;
    return out;
}

}  // namespace

std::vector<std::string_view> split_docx_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = boundary_at(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += length;
        start = i;
    }
    // Text after the last boundary forms a final line, and with no boundary at all the whole text,
    // even an empty one, is the only line. For "a\nb\n", boundaries at 1 and 3 give "a" and "b",
    // and start = 4 equals the size, so there is no third line.
    if (start < text.size() || lines.empty()) lines.push_back(text.substr(start));
    return lines;
}

DocxOutput write_docx(const KestrovaDocument& document, const OOXMLLimits& limits) {
    PackageWriter writer(limits);
    DocxOutput output;
    // The body is built first and moved in rather than copied. output.replaced gathers the text's
    // count here and the title's count later.
    std::string body = document_xml(document.text, output.replaced);
    // Content types go first, as PackageWriter requires. Each add_xml checks its part against the
    // limits, so an oversized body throws OOXMLWriteError before finish runs.
    writer.add_xml("[Content_Types].xml", with_declaration(CONTENT_TYPES));
    writer.add_xml("_rels/.rels", with_declaration(ROOT_RELS));
    writer.add_xml("word/document.xml", std::move(body));
    writer.add_xml("word/_rels/document.xml.rels", with_declaration(DOCUMENT_RELS));
    std::string styles(XML_DECLARATION);
    styles += "<w:styles xmlns:w=\"";
    styles += W_NS;
    styles += "\">";
    styles += STYLES_BODY;
    styles += "</w:styles>";
    writer.add_xml("word/styles.xml", std::move(styles));
    writer.add_xml("docProps/core.xml", core_xml(document.title, output.replaced));
    output.bytes = writer.finish();
    return output;
}

std::size_t save_docx(const KestrovaDocument& document, const std::filesystem::path& path) {
    // Uses the default limits. Any refusal throws here, before atomic_write_with runs, and the
    // lambda only writes bytes that are already built.
    const DocxOutput output = write_docx(document);
    atomic_write_with(path, [&output](platform::File& file) { file.write_all(output.bytes); });
    return output.replaced;
}

}  // namespace kestrova::ooxml

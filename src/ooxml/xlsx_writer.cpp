/*
 * Writes a workbook model as a minimal XLSX package: content types, package and workbook
 * relationships, one fixed style sheet and one worksheet part per sheet. xlsx_sheet_titles is
 * computed first, and its order gives sheet i the part sheet{i}.xml, the sheet id i and the
 * relationship rId{i}. Cells are written in id order as inline strings or formulas without cached
 * values. The parts are handed to a PackageWriter with the given limits, and write_xlsx stores the
 * finished bytes through atomic_write_text.
 */
#include "ooxml/xlsx_writer.h"

#include <algorithm>
#include <set>

#include "core/atomic_write.h"
#include "data_boundary/xml_text.h"
#include "ooxml/package.h"
#include "sheets/model/csv_import.h"

namespace kestrova::ooxml {

namespace {

constexpr std::string_view MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view PACKAGE_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The least a style sheet holds here: one font, the two fills none and gray125, one empty border
// and a single cell format that every cell uses.
constexpr std::string_view STYLES =
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";

// Case-folds ASCII letters only, so titles differing just in ASCII case compare as equal.
std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The same shape that the reader decodes: '_', lowercase 'x', four hex digits and '_'.
bool is_escape_like(std::string_view text, std::size_t pos) {
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') return false;
    for (std::size_t i = 2; i < 6; ++i) {
        const char c = text[pos + i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Cell text: safe and escaped by the shared gate; a CR as a character
// reference (XML would read it back as LF), and a literal "_xHHHH_" with its
// underscore escaped so that readers do not decode it.
void append_cell_text(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            append_xml_escaped_text(out, text.substr(start, i - start));
            out += "&#13;";
            start = i + 1;
        } else if (text[i] == '_' && is_escape_like(text, i)) {
            append_xml_escaped_text(out, text.substr(start, i - start));
            // "_x005F_" stands for the underscore itself, so a cell holding "_x0041_" is written
            // as "_x005F_x0041_" and reads back as "_x0041_", not "A".
            out += "_x005F_";
            start = i + 1;
        }
    }
    append_xml_escaped_text(out, text.substr(start));
}

bool is_formula(std::string_view raw) {
    // Text that is only "=" or "=" followed by whitespace is written as a string, not as a
    // formula.
    return raw.size() > 1 && raw.front() == '=' && raw.find_first_not_of(" \t\r\n", 1) != std::string_view::npos;
}

// Empty cells are left out. Rows are opened in id order, so each row element appears once and
// holds its cells in order.
std::string worksheet_xml(const sheets::SheetModel& sheet) {
    std::vector<std::pair<int, const std::string*>> cells;
    cells.reserve(sheet.cells().size());
    for (const auto& [address, text] : sheet.cells()) {
        if (!text.empty()) cells.emplace_back(sheets::cell_id(address), &text);
    }
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out(XML_DECLARATION);
    out += "<worksheet xmlns=\"";
    out += MAIN_NS;
    out += "\"><sheetData>";
    int open_row = -1;
    for (const auto& [id, text] : cells) {
        // Taking the row from id / MAX_COLS means ids are laid out row by row, so sorting by id
        // also orders each row by column.
        const int row = id / sheets::MAX_COLS + 1;
        if (row != open_row) {
            if (open_row > 0) out += "</row>";
            out += "<row r=\"" + std::to_string(row) + "\">";
            open_row = row;
        }
        // A formula cell gets no type and no value, only its text without the leading "=".
        out += "<c r=\"" + sheets::cell_address(id) + "\"";
        if (is_formula(*text)) {
            out += "><f>";
            append_cell_text(out, std::string_view(*text).substr(1));
            out += "</f></c>";
        } else {
            // Inline strings keep the text inside the sheet part, so no shared-string table is
            // written; xml:space="preserve" keeps leading and trailing spaces.
            out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
            append_cell_text(out, *text);
            out += "</t></is></c>";
        }
    }
    if (open_row > 0) out += "</row>";
    out += "</sheetData></worksheet>";
    return out;
}

}  // namespace

std::vector<std::string> xlsx_sheet_titles(const sheets::WorkbookModel& workbook) {
    std::vector<std::string> titles;
    std::set<std::string> taken;
    for (const sheets::SheetModel& sheet : workbook.sheets()) {
        std::string title = sheets::first_characters(sheet.name, sheets::MAX_SHEET_NAME);
        for (char& c : title) {
            if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = '_';
        }
        // Only the first and the last character are replaced; apostrophes inside the title stay.
        if (!title.empty() && title.front() == '\'') title.front() = '_';
        if (!title.empty() && title.back() == '\'') title.back() = '_';
        // The number is the sheet's position, so an empty title on the third sheet becomes
        // "Sheet3".
        if (title.empty()) title = "Sheet" + std::to_string(titles.size() + 1);
        std::string candidate = title;
        // Titles are compared after xml_safe_text and case folding, so "Data" followed by "data"
        // gives "data (2)", and a third one "data (3)".
        for (int n = 2; taken.contains(fold(xml_safe_text(candidate))); ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            // The base is cut so that title and suffix together stay within MAX_SHEET_NAME.
            candidate = sheets::first_characters(title, sheets::MAX_SHEET_NAME - suffix.size()) + suffix;
        }
        taken.insert(fold(xml_safe_text(candidate)));
        titles.push_back(std::move(candidate));
    }
    return titles;
}

// Builds each part as text, then packs them all in one PackageWriter call sequence and returns the
// package bytes.
std::string xlsx_bytes(const sheets::WorkbookModel& workbook, const OOXMLLimits& limits) {
    const std::vector<std::string> titles = xlsx_sheet_titles(workbook);
    const std::size_t count = titles.size();

    std::string types(XML_DECLARATION);
    types +=
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    // One content-type override per worksheet part, numbered 1 to count to match the parts added
    // below.
    for (std::size_t i = 1; i <= count; ++i) {
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    }
    types += "</Types>";

    std::string root_rels(XML_DECLARATION);
    root_rels += "<Relationships xmlns=\"" + std::string(PACKAGE_REL_NS) +
                 "\"><Relationship Id=\"rId1\" Type=\"" + std::string(REL_NS) +
                 "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

    std::string book(XML_DECLARATION);
    book += "<workbook xmlns=\"" + std::string(MAIN_NS) + "\" xmlns:r=\"" + std::string(REL_NS) + "\"><sheets>";
    std::string book_rels(XML_DECLARATION);
    book_rels += "<Relationships xmlns=\"" + std::string(PACKAGE_REL_NS) + "\">";
    // Each sheet's sheetId and relationship id use the same number as its part name.
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        book += "<sheet name=\"";
        append_xml_escaped_attribute(book, titles[i - 1]);
        book += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        book_rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(REL_NS) +
                     "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    // No cached results are written, so peers compute every formula on load.
    book += "</sheets><calcPr fullCalcOnLoad=\"1\"/></workbook>";
    // The styles relationship takes count + 1 so it never collides with the worksheet ids rId1 to
    // rId{count}.
    book_rels += "<Relationship Id=\"rId" + std::to_string(count + 1) + "\" Type=\"" + std::string(REL_NS) +
                 "/styles\" Target=\"styles.xml\"/></Relationships>";

    std::string styles(XML_DECLARATION);
    styles += "<styleSheet xmlns=\"" + std::string(MAIN_NS) + "\">" + std::string(STYLES) + "</styleSheet>";

    // The limits given by the caller bound the package the writer builds.
    PackageWriter writer(limits);
    writer.add_xml("[Content_Types].xml", std::move(types));
    writer.add_xml("_rels/.rels", std::move(root_rels));
    writer.add_xml("xl/workbook.xml", std::move(book));
    writer.add_xml("xl/_rels/workbook.xml.rels", std::move(book_rels));
    writer.add_xml("xl/styles.xml", std::move(styles));
    // Sheet i of the model goes to part sheet{i + 1}.xml, matching the content types and
    // relationships above.
    for (std::size_t i = 0; i < count; ++i) {
        writer.add_xml("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", worksheet_xml(workbook.sheets()[i]));
    }
    return writer.finish();
}

void write_xlsx(const std::filesystem::path& path, const sheets::WorkbookModel& workbook) {
    // The package is built in full before anything is written to the path.
    atomic_write_text(path, xlsx_bytes(workbook));
}

}  // namespace kestrova::ooxml

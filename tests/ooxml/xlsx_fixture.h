/*
 * Builds a small XLSX package in memory from a BookSpec and reads it back through import_xlsx, so
 * each test states only the sheets, shared strings, styles and workbook properties it needs.
 * xlsx_package writes the content types, the root relationship to xl/workbook.xml, the workbook
 * with one sheet entry per spec, the workbook's relationships and one part per sheet. It adds
 * sharedStrings.xml and styles.xml only when their specs are non-empty. read_sheet wraps a single
 * sheet named S, which is the name the reader tests' error messages show.
 */
#pragma once
// Small XLSX packages built in memory from the parts a test names.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ooxml/package.h"
#include "ooxml/xlsx_reader.h"
#include "ooxml_preflight/preflight.h"

namespace kestrova_xlsx_test {

inline const std::string MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct SheetSpec {
    std::string name;
    std::string data;               // the children of <sheetData>
    std::string type = "worksheet";  // or "chartsheet"
};

struct BookSpec {
    std::vector<SheetSpec> sheets;
    std::string shared_strings;  // the children of <sst>; none when empty
    std::string styles;          // the children of <styleSheet>; none when empty
    std::string workbook_pr;     // a <workbookPr .../> element, or empty
};

inline std::string xlsx_package(const BookSpec& book) {
    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
    std::string workbook = "<workbook xmlns=\"" + MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\">" + book.workbook_pr + "<sheets>";
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // A std::map keeps the parts sorted by name, so they reach the writer in name order rather
    // than in the order they are built.
    std::map<std::string, std::string> parts;
    // Parts are numbered backwards so that the order comes from the workbook.
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const SheetSpec& s = book.sheets[i];
        // n counts down: for three sheets, i = 0, 1, 2 give sheet3, sheet2 and sheet1 and rId3,
        // rId2 and rId1. The parts and relationships therefore run opposite to workbook order,
        // while sheetId follows workbook order.
        const std::string n = std::to_string(book.sheets.size() - i);
        // Any type but worksheet goes under chartsheets/ with an empty root, and its relationship
        // type is built from s.type itself.
        const std::string folder = s.type == "worksheet" ? "worksheets" : "chartsheets";
        const std::string part = folder + "/sheet" + n + ".xml";
        workbook += "<sheet name=\"" + s.name + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + REL_NS + "/" + s.type + "\" Target=\"" + part + "\"/>";
        parts["xl/" + part] = s.type == "worksheet"
                                  ? "<worksheet xmlns=\"" + MAIN_NS + "\"><sheetData>" + s.data + "</sheetData></worksheet>"
                                  : "<chartsheet xmlns=\"" + MAIN_NS + "\"/>";
    }
    // Shared strings and styles use the fixed ids rIdS and rIdT, which cannot clash with the
    // numeric rIdN of the sheets.
    if (!book.shared_strings.empty()) {
        rels += "<Relationship Id=\"rIdS\" Type=\"" + REL_NS + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts["xl/sharedStrings.xml"] = "<sst xmlns=\"" + MAIN_NS + "\">" + book.shared_strings + "</sst>";
    }
    if (!book.styles.empty()) {
        rels += "<Relationship Id=\"rIdT\" Type=\"" + REL_NS + "/styles\" Target=\"styles.xml\"/>";
        parts["xl/styles.xml"] = "<styleSheet xmlns=\"" + MAIN_NS + "\">" + book.styles + "</styleSheet>";
    }
    workbook += "</sheets></workbook>";
    rels += "</Relationships>";
    kestrova::ooxml::PackageWriter writer;
    // Only the workbook has an override, so the sheet, shared-string and style parts take the xml
    // default content type.
    writer.add_xml("[Content_Types].xml", types);
    writer.add_xml("_rels/.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"" + REL_NS + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    writer.add_xml("xl/workbook.xml", workbook);
    writer.add_xml("xl/_rels/workbook.xml.rels", rels);
    for (auto& [name, xml] : parts) writer.add_xml(name, xml);
    return writer.finish();
}

inline kestrova::sheets::WorkbookModel read_book(const std::string& bytes) {
    // import_xlsx takes the bytes behind a shared pointer to a const string, so make_shared copies
    // them here.
    return kestrova::ooxml::import_xlsx(std::make_shared<const std::string>(bytes));
}

inline kestrova::sheets::WorkbookModel read_book(const BookSpec& book) { return read_book(xlsx_package(book)); }

// One sheet holding `data`.
inline kestrova::sheets::WorkbookModel read_sheet(const std::string& data, const std::string& shared_strings = "",
                                                  const std::string& styles = "", const std::string& workbook_pr = "") {
    return read_book(BookSpec{{{"S", data}}, shared_strings, styles, workbook_pr});
}

}  // namespace kestrova_xlsx_test

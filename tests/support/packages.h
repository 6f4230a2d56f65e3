/*
 * Builds small OOXML packages as vectors of RawEntry for raw_zip.h's build_zip to write. Helper
 * functions assemble the XML of content types and relationships, and docx_package and xlsx_package
 * combine them into minimal word-processing and spreadsheet packages. with, plus and without take
 * a package by value and return an edited copy, so a test can derive a broken variant while the
 * base package stays unchanged.
 */
#pragma once
// Small valid packages for the tests, as editable lists of raw entries.

#include <algorithm>
#include <string>
#include <vector>

#include "support/raw_zip.h"

namespace kestrova::testing_zip {

inline const std::string RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
// A relationship's Type is this prefix followed by a short name such as "officeDocument".
inline const std::string REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// extra is raw attribute text inserted just before the element closes.
inline std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                                const std::string& extra = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"" + REL_TYPE + type + "\" Target=\"" + target + "\"" + extra + "/>";
}

inline std::string relationships(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + RELS_NS + "\">" + body +
           "</Relationships>";
}

// Defaults for "rels" and "xml" are always declared. Any extra defaults come next, then the
// overrides.
inline std::string content_types(const std::string& overrides, const std::string& defaults = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
           defaults + overrides + "</Types>";
}

// Part names in content types start with "/", which this adds to a package-relative path.
inline std::string override_for(const std::string& part, const std::string& type) {
    return "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>";
}

using Package = std::vector<RawEntry>;

// Four entries: content types, package relationships, a deflated document whose text uses all five
// predefined XML entities, and the document's own relationships, which are empty unless given.
inline Package docx_package(const std::string& document_rels = relationships("")) {
    return {
        stored("[Content_Types].xml",
               content_types(override_for("word/document.xml",
                                          "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"))),
        stored("_rels/.rels", relationships(relationship("rId1", "officeDocument", "word/document.xml"))),
        deflated("word/document.xml",
                 "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                 "<w:body><w:p><w:r><w:t>Hello &amp; &lt;welcome&gt; &quot;all&quot; &apos;here&apos;</w:t></w:r></w:p>"
                 "</w:body></w:document>"),
        stored("word/_rels/document.xml.rels", document_rels),
    };
}

// Every entry is stored uncompressed, and the workbook is an empty element with no sheets.
inline Package xlsx_package() {
    return {
        stored("[Content_Types].xml",
               content_types(override_for("xl/workbook.xml",
                                          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"))),
        stored("_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))),
        stored("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"),
        stored("xl/_rels/workbook.xml.rels", relationships("")),
    };
}

// Replaces the entry of that name, or appends it.
inline Package with(Package package, RawEntry entry) {
    // Only the first entry with that name is replaced, so later duplicates stay.
    const auto found = std::find_if(package.begin(), package.end(), [&](const RawEntry& e) { return e.name == entry.name; });
    if (found != package.end()) {
        *found = std::move(entry);
    } else {
        package.push_back(std::move(entry));
    }
    return package;
}

// Appends even when the name already exists, which gives packages with duplicate names.
inline Package plus(Package package, RawEntry entry) {
    package.push_back(std::move(entry));
    return package;
}

// Removes every entry of that name, not just the first.
inline Package without(Package package, const std::string& name) {
    package.erase(std::remove_if(package.begin(), package.end(), [&](const RawEntry& e) { return e.name == name; }),
                  package.end());
    return package;
}

}  // namespace kestrova::testing_zip

#pragma once
// The Writer's DOCX reader: the body's top-level paragraphs of a checked
// package, as lines of a KestrovaDocument with heading ranges.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_formats/document_formats.h"
#include "ooxml/package.h"
#include "ooxml_preflight/preflight.h"

namespace kestrova::ooxml {

inline constexpr std::string_view IMPORTED_DOCUMENT_TITLE = "Imported Document";

// One top-level body paragraph: its text (runs joined; TAB for tabs, LF for
// line breaks) and its paragraph style's name in display form ("Heading 1").
struct DocxParagraph {
    std::string text;
    std::string style_name;
};

// The body paragraphs in document order. Tables, headers, footers, text boxes
// and tracked deletions are not read.
std::vector<DocxParagraph> read_docx_paragraphs(const OOXMLPackage& package);

// "heading_1".."heading_3" for a style name that begins with "Heading" and
// whose last blank-separated word is 1, 2 or 3; empty otherwise.
std::string heading_tag_for_style(std::string_view style_name);

// The display form of a style name: the built-in names a package may store in
// lower case ("heading 1", "caption") read as shown ("Heading 1", "Caption").
std::string display_style_name(std::string_view stored_name);

// The document of a checked package. Each paragraph starts a new line; a
// heading paragraph's range covers all of its lines (a paragraph with soft
// line breaks spans several).
KestrovaDocument read_docx(const PreparedOOXML& prepared, std::string title);

// The reading of a DOCX file or of DOCX bytes (a conversion's output): the
// package check first, then the reader on the checked bytes only. The title
// is the given one; else the file's name without extension for a file, else
// "Imported Document"; an empty title becomes "Imported Document".
KestrovaDocument load_docx(const std::filesystem::path& path, const std::optional<std::string>& title = std::nullopt);
KestrovaDocument load_docx(SharedBytes bytes, const std::optional<std::string>& title = std::nullopt);

}  // namespace kestrova::ooxml

#pragma once
// Error kinds and messages of our DOCX, XLSX and PPTX readers and writers.

#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// A checked package whose content a reader cannot use (a missing part, a
// part that is not XML the reader understands).
class OOXMLReadError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
    std::string_view kind() const noexcept override { return "OOXMLReadError"; }
};

// A package the suite refuses to write because its own preflight would
// refuse it when read back; nothing is written.
class OOXMLWriteError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
    std::string_view kind() const noexcept override { return "OOXMLWriteError"; }
};

namespace ooxml_messages {
inline constexpr std::string_view MISSING_PART = "Office package has no part {}.";
inline constexpr std::string_view BAD_PART_XML = "Office package part {} is not readable XML: {}";
inline constexpr std::string_view NO_MAIN_PART = "Office package names no main document part.";
inline constexpr std::string_view PART_TOO_LARGE =
    "The document is too large to save in this format: part {} would exceed {} bytes.";
inline constexpr std::string_view PART_TOO_MANY_ELEMENTS =
    "The document is too large to save in this format: part {} would exceed {} elements.";
inline constexpr std::string_view PACKAGE_TOO_LARGE =
    "The document is too large to save in this format: the package would exceed {} bytes.";
inline constexpr std::string_view DUPLICATE_PART = "Office package part {} was added twice.";
// The XLSX reader.
inline constexpr std::string_view BAD_CELL_REFERENCE = "Worksheet {} has an invalid cell reference: {}.";
inline constexpr std::string_view BAD_SHARED_STRING = "Worksheet {} refers to a shared string that does not exist: {}.";
inline constexpr std::string_view MISSING_SHEET_PART = "Workbook sheet {} has no worksheet part.";
inline constexpr std::string_view CELL_TOO_LONG = "Worksheet {} has a cell longer than 131072 characters: {}.";
inline constexpr std::string_view WORKBOOK_TEXT_TOO_LARGE = "Workbook cells hold more than 67108864 bytes of text.";
inline constexpr std::string_view NOT_A_WORKBOOK = "Office package part {} is not a workbook.";
inline constexpr std::string_view DEFAULT_TITLE = "Imported Workbook";
}  // namespace ooxml_messages

}  // namespace kestrova

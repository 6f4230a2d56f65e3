#pragma once
// Our XLSX writer: every stored cell as its raw text (a string cell), a text
// beginning with "=" as a formula; packages that pass our own preflight.

#include <filesystem>
#include <string>
#include <vector>

#include "ooxml_preflight/preflight.h"
#include "sheets/model/workbook_model.h"

namespace kestrova::ooxml {

// The worksheet titles the writer gives the sheets: the first 31 characters
// of each name, with the characters a title may not hold ([ ] : * ? / \)
// and a leading or trailing apostrophe replaced by "_", an empty title
// becoming "Sheet{n}", and a title that repeats another (letter case aside)
// numbered " (2)", " (3)" ... so that every peer opens the workbook.
std::vector<std::string> xlsx_sheet_titles(const sheets::WorkbookModel& workbook);

// The package bytes; OOXMLWriteError when a part would exceed the limits.
std::string xlsx_bytes(const sheets::WorkbookModel& workbook, const OOXMLLimits& limits = DEFAULT_LIMITS);
// Writes the package atomically.
void write_xlsx(const std::filesystem::path& path, const sheets::WorkbookModel& workbook);

}  // namespace kestrova::ooxml

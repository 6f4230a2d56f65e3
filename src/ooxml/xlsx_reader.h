#pragma once
// Our XLSX reader: a checked package (never a file) into a workbook of
// stored texts, as the Sheets import keeps them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ooxml/errors.h"
#include "ooxml_preflight/preflight.h"
#include "sheets/model/workbook_model.h"

namespace kestrova::ooxml {

// One sheet per worksheet in workbook order, named with the worksheet's
// title (cut to 31 characters; an empty one becomes "Sheet{n}"); each cell
// with a value stored at its address as text: strings as they are, formulas
// as "=" and their text (shared ones moved to the cell), numbers in their
// display form, truth values as True and False, error values as their text,
// and numbers in a date format as "YYYY-MM-DD HH:MM:SS" ("HH:MM:SS" for a
// time of day). A value outside A1..AZ200 fails with the grid message, a
// 257th worksheet with the workbook reader's message. The title is
// `title`, else "Imported Workbook".
sheets::WorkbookModel read_xlsx(const PreparedOOXML& package, std::optional<std::string> title = std::nullopt);

// The XLSX import: the preflight on the file, then the reader; the title
// defaults to the file's name without extension.
sheets::WorkbookModel import_xlsx(const std::filesystem::path& path, std::optional<std::string> title = std::nullopt);
// The same on bytes in memory (a conversion's result).
sheets::WorkbookModel import_xlsx(SharedBytes bytes, std::optional<std::string> title = std::nullopt);

}  // namespace kestrova::ooxml

#pragma once
// Comma- and tab-separated text as a one-sheet workbook, and a sheet written
// back as the suite's CSV.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "sheets/model/errors.h"
#include "sheets/model/workbook_model.h"

namespace kestrova::sheets {

// Delimited files are read whole through the bounded reader, like workbooks.
inline constexpr std::uint64_t DELIMITED_FILE_LIMIT = 67108864;
// Characters one field may hold.
inline constexpr std::size_t MAX_CSV_FIELD = 131072;

// Parses delimited text (one leading byte-order mark dropped) into one sheet:
// record n is row n (blank lines count), field m column m; empty fields store
// nothing. Throws InvalidValueError: the grid message for a non-empty field
// outside A1..AZ200, the field-length message, or the UTF-8 message.
SheetModel parse_delimited(std::string_view bytes, char delimiter, std::string sheet_name = "Sheet1");

// The workbook of a .csv file (comma) or, with `delimiter` '\t', a .tsv file:
// titled with the file's name without extension, its one sheet named with
// the first 31 characters of that name.
WorkbookModel import_delimited(const std::filesystem::path& path, char delimiter);
WorkbookModel import_csv(const std::filesystem::path& path);
WorkbookModel import_tsv(const std::filesystem::path& path);

// The first `count` characters (code points) of a UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

// Writes `sheet_to_csv` of the sheet atomically.
void write_sheet_csv(const std::filesystem::path& path, const SheetModel& sheet, bool values = false);

}  // namespace kestrova::sheets

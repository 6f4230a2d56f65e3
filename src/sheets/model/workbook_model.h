#pragma once
// A workbook: a title and an ordered, never empty list of at most 256
// sheets; its native ".ksheet" file and the CSV form of one sheet.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data_boundary/json.h"
#include "sheets/model/sheet_model.h"

namespace kestrova::sheets {

inline constexpr std::int64_t WORKBOOK_FORMAT_VERSION = 1;
inline constexpr std::size_t MAX_SHEETS = 256;
inline constexpr std::size_t MAX_TITLE_LENGTH = 4096;
inline constexpr std::uint64_t WORKBOOK_FILE_LIMIT = 67108864;

class WorkbookModel {
public:
    std::string title = "Untitled Workbook";
    std::int64_t format_version = WORKBOOK_FORMAT_VERSION;
    json::Object extra;

    WorkbookModel();  // one default sheet

    const std::vector<SheetModel>& sheets() const { return sheets_; }
    SheetModel& sheet(std::size_t index) { return sheets_.at(index); }
    const SheetModel& sheet(std::size_t index) const { return sheets_.at(index); }
    // Appends; a workbook never holds more sheets than its reader accepts:
    // the 257th fails with the reader's message (InvalidValueError).
    SheetModel& add_sheet(SheetModel sheet);
    // Replaces every sheet (at least one, at most 256) in one step.
    void set_sheets(std::vector<SheetModel> sheets);
    // Refuses to remove the last sheet (InvalidValueError).
    void remove_sheet(std::size_t index);

    // Strict reading; throws DataCorruptionError or UnsupportedSchemaVersion.
    static WorkbookModel from_dict(const json::Value& payload);
    json::Object to_dict() const;

private:
    std::vector<SheetModel> sheets_;
};

// Reads a ".ksheet" file (at most 64 MiB, strict JSON, from_dict).
WorkbookModel read_workbook(const std::filesystem::path& path);
// Writes atomically; a workbook whose file would exceed the reader's limit
// is refused and the old file kept.
void write_workbook(const std::filesystem::path& path, const WorkbookModel& workbook);

// One sheet as CSV: rows 1..last stored row, columns A..last stored column,
// UTF-8 with a byte-order mark, commas, CR LF, quotes only where needed.
// Fields are the raw texts, or with `values` the display values.
std::string sheet_to_csv(const SheetModel& sheet, bool values = false);
// Reads a workbook and writes its first sheet as CSV, atomically.
void export_first_sheet_csv(const std::filesystem::path& workbook, const std::filesystem::path& csv, bool values);

}  // namespace kestrova::sheets

/*
 * Reads workbook and sheet JSON payloads into models, checking every field and throwing
 * DataCorruptionError on the first bad one. Keys the reader does not know are kept in `extra` and
 * merged back on writing. The file functions add a size limit on both sides: a file over the limit
 * is refused when read, and a workbook whose text would exceed it is never written. One sheet can
 * also be turned into CSV text, either from the raw cell texts or from the evaluated display
 * values.
 */
#include "sheets/model/workbook_model.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "sheets/model/errors.h"
#include "sheets/model/text_scan.h"

namespace kestrova::sheets {

namespace {

// Every reading failure here goes through this function. Because it never returns, callers can go
// on after a check as if it had passed, for example using `id` after the catch in
// SheetModel::from_dict.
[[noreturn]] void corrupt(std::string_view message) { throw DataCorruptionError(std::string(message)); }

// Letters of any script, as width keys may hold (non-ASCII ones name no
// column and are refused as outside the grid).
bool all_letters(std::string_view key) {
    // An empty key is not a column.
    if (key.empty()) return false;
    for (std::size_t pos = 0; pos < key.size();) {
        const char32_t cp = text::next_code_point(key, pos);
        // ASCII must be a letter: "A1" fails at '1', "ab" passes.
        if (cp < 0x80) {
            if (!((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'))) return false;
        } else if (text::is_space(cp) || text::decimal_digit(cp) >= 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

SheetModel SheetModel::from_dict(const json::Value& payload) {
    if (!payload.is_object()) corrupt(sheets_messages::INVALID_SHEET);
    const json::Object& object = payload.as_object();
    SheetModel sheet;
    if (const json::Value* name = object.find("name")) {
        if (!name->is_string()) corrupt(sheets_messages::INVALID_SHEET_NAME);
        // Counted in code points, not bytes; a stray byte counts as one.
        const std::size_t length = text::code_point_count(name->as_string());
        if (length == 0 || length > MAX_SHEET_NAME) corrupt(sheets_messages::INVALID_SHEET_NAME);
        sheet.name = name->as_string();
    }
    const json::Value* cells = object.find("cells");
    const json::Value* widths = object.find("column_widths");
    // Both containers are type-checked before any cell is stored.
    if ((cells && !cells->is_object()) || (widths && !widths->is_object())) corrupt(sheets_messages::INVALID_CELLS_OR_WIDTHS);
    if (cells) {
        for (const json::Member& member : cells->as_object()) {
            if (!member.value.is_string()) corrupt(sheets_messages::CELLS_NOT_TEXT);
            int id = 0;
            try {
                // Any address normalize_cell or cell_id refuses becomes a DataCorruptionError that
                // quotes the key as written.
                id = cell_id(normalize_cell(member.key));
            } catch (const std::invalid_argument&) {
                corrupt(fmt::format(fmt::runtime(sheets_messages::INVALID_CELL_ADDRESS), quoted_literal(member.key)));
            }
            sheet.store(id, member.value.as_string());
        }
    }
    if (widths) {
        for (const json::Member& member : widths->as_object()) {
            if (!all_letters(member.key)) corrupt(sheets_messages::WIDTH_KEY_NOT_COLUMN);
            const json::Value& width = member.value;
            // Only integers within MIN_COLUMN_WIDTH..MAX_COLUMN_WIDTH are accepted; a float such
            // as 80.0 fails is_int.
            if (!width.is_int() || width.as_int() < MIN_COLUMN_WIDTH || width.as_int() > MAX_COLUMN_WIDTH) {
                corrupt(sheets_messages::INVALID_WIDTH);
            }
            // Upper-casing maps only ASCII letters and the few characters whose capital is ASCII.
            // The long s becomes "S", so it names column S, while "é" stays non-ASCII.
            const std::string column = text::upper(member.key);
            // Checked after upper-casing, so only letters that became ASCII reach column_index.
            const bool ascii = column.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
            if (!ascii || column_index(column) >= MAX_COLS) {
                corrupt(fmt::format(fmt::runtime(sheets_messages::WIDTH_OUTSIDE_GRID), quoted_literal(column)));
            }
            const int value = static_cast<int>(width.as_int());
            // Keys that differ only in case, such as "b" and "B", meet here as "B": the later
            // width wins and the first one's position in the list is kept.
            auto it = std::find_if(sheet.column_widths.begin(), sheet.column_widths.end(),
                                   [&](const auto& entry) { return entry.first == column; });
            if (it != sheet.column_widths.end()) {
                it->second = value;
            } else {
                sheet.column_widths.emplace_back(column, value);
            }
        }
    }
    // Unknown keys are kept in the order they came, so to_dict can write them back.
    for (const json::Member& member : object) {
        if (member.key != "name" && member.key != "cells" && member.key != "column_widths") {
            sheet.extra.append(member.key, member.value);
        }
    }
    return sheet;
}

// Widths are written in their list order, which is the order first seen on reading.
json::Object SheetModel::to_dict() const {
    json::Object cells;
    cells.reserve(cells_.size());
    for (const auto& [address, text] : cells_) cells.append(address, text);
    json::Object widths;
    for (const auto& [column, width] : column_widths) widths.append(column, width);
    json::Object known;
    known.append("name", name);
    known.append("cells", std::move(cells));
    known.append("column_widths", std::move(widths));
    return merge_known_and_extra(known, &extra);
}

// Starts with one default sheet so the list is never empty.
WorkbookModel::WorkbookModel() : sheets_(1) {}

SheetModel& WorkbookModel::add_sheet(SheetModel sheet) {
    // Checked before the push, so a refused sheet leaves the list unchanged. A push may reallocate
    // the vector, and earlier references to sheets then dangle.
    if (sheets_.size() >= MAX_SHEETS) throw InvalidValueError(std::string(sheets_messages::INVALID_SHEET_LIST));
    sheets_.push_back(std::move(sheet));
    return sheets_.back();
}

void WorkbookModel::set_sheets(std::vector<SheetModel> sheets) {
    if (sheets.size() > MAX_SHEETS) throw InvalidValueError(std::string(sheets_messages::INVALID_SHEET_LIST));
    // A missing or empty list becomes one default sheet.
    if (sheets.empty()) sheets.emplace_back();
    sheets_ = std::move(sheets);
}

void WorkbookModel::remove_sheet(std::size_t index) {
    // Refuses when only one sheet is left.
    if (sheets_.size() <= 1) throw InvalidValueError(std::string(sheets_messages::LAST_SHEET));
    sheets_.erase(sheets_.begin() + static_cast<std::ptrdiff_t>(index));
}

WorkbookModel WorkbookModel::from_dict(const json::Value& payload) {
    if (!payload.is_object()) corrupt(sheets_messages::INVALID_ROOT);
    const json::Object& object = payload.as_object();
    WorkbookModel workbook;
    // The version is optional; when absent, the current format is assumed.
    if (const json::Value* version = object.find("format_version")) {
        // Accepts integers from 1 up; 0, negatives, fractions and strings fall to the corrupt
        // branch.
        if (version->is_int() && version->as_int() >= 1) {
            workbook.format_version = version->as_int();
        } else if (version->is_integer() && !version->is_int() && version->as_bigint().digits[0] != '-') {
            // Beyond 64 bits: a newer format in any case.
            throw UnsupportedSchemaVersion(INT64_MAX, WORKBOOK_FORMAT_VERSION);
        } else {
            corrupt(sheets_messages::INVALID_FORMAT_VERSION);
        }
        // A version newer than this reader is reported as unsupported rather than as corrupt data.
        if (workbook.format_version > WORKBOOK_FORMAT_VERSION) {
            throw UnsupportedSchemaVersion(workbook.format_version, WORKBOOK_FORMAT_VERSION);
        }
    }
    if (const json::Value* title = object.find("title")) {
        // An empty title is allowed; only a non-string or one over MAX_TITLE_LENGTH code points is
        // refused.
        if (!title->is_string() || text::code_point_count(title->as_string()) > MAX_TITLE_LENGTH) {
            corrupt(sheets_messages::INVALID_TITLE);
        }
        workbook.title = title->as_string();
    }
    std::vector<SheetModel> sheets;
    if (const json::Value* list = object.find("sheets")) {
        // The count is checked before any sheet is parsed.
        if (!list->is_array() || list->as_array().size() > MAX_SHEETS) corrupt(sheets_messages::INVALID_SHEET_LIST);
        // Every element is type-checked first, so a non-object anywhere is reported before the
        // field errors of an earlier sheet.
        for (const json::Value& element : list->as_array()) {
            if (!element.is_object()) corrupt(sheets_messages::SHEET_NOT_OBJECT);
        }
        sheets.reserve(list->as_array().size());
        for (const json::Value& element : list->as_array()) sheets.push_back(SheetModel::from_dict(element));
    }
    // Through set_sheets, so an absent "sheets" key still yields one sheet.
    workbook.set_sheets(std::move(sheets));
    for (const json::Member& member : object) {
        if (member.key != "title" && member.key != "sheets" && member.key != "format_version") {
            workbook.extra.append(member.key, member.value);
        }
    }
    return workbook;
}

json::Object WorkbookModel::to_dict() const {
    json::Array sheets;
    sheets.reserve(sheets_.size());
    for (const SheetModel& sheet : sheets_) sheets.emplace_back(sheet.to_dict());
    json::Object known;
    // Always writes the current version, not the `format_version` that was read.
    known.append("format_version", WORKBOOK_FORMAT_VERSION);
    known.append("title", title);
    known.append("sheets", std::move(sheets));
    return merge_known_and_extra(known, &extra);
}

WorkbookModel read_workbook(const std::filesystem::path& path) {
    // The size bound applies before parsing, so a huge file is never fully loaded.
    return WorkbookModel::from_dict(strict_json_load_bytes(read_bounded(path, WORKBOOK_FILE_LIMIT)));
}

void write_workbook(const std::filesystem::path& path, const WorkbookModel& workbook) {
    const std::string text = json_dumps_pretty(json::Value(workbook.to_dict()));
    // Checked before atomic_write_text, so the throw leaves any existing file untouched.
    if (text.size() > WORKBOOK_FILE_LIMIT) {
        throw InvalidValueError(fmt::format(fmt::runtime(kestrova::data_boundary_messages::EXCEEDS_LIMIT),
                                            path.filename().string(), WORKBOOK_FILE_LIMIT));
    }
    atomic_write_text(path, text);
}

namespace {

// Quotes only fields that hold a comma, a quote, CR or LF, doubling inner quotes: a"b becomes
// "a""b" and plain text stays bare.
void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string sheet_to_csv(const SheetModel& sheet, bool values) {
    // Starting at 0 means an empty sheet still gives one row of column A.
    int last_row = 0;
    int last_col = 0;
    for (const auto& [address, text] : sheet.cells()) {
        const CellPosition p = split_cell(address);
        last_row = std::max(last_row, static_cast<int>(p.row));
        last_col = std::max(last_col, static_cast<int>(p.column));
    }
    // Called once before any value() below, as SheetTableModel::refresh does before evaluating.
    if (values) sheet.begin_refresh();
    // The UTF-8 byte-order mark promised in the header.
    std::string out = "\xEF\xBB\xBF";
    std::string address;
    for (int row = 0; row <= last_row; ++row) {
        std::string record;
        for (int col = 0; col <= last_col; ++col) {
            if (col) record += ',';
            // Rows are 1-based in addresses and 0-based in the loop: row 0, col 0 builds "A1".
            address = column_name(static_cast<std::uint64_t>(col)) + std::to_string(row + 1);
            append_csv_field(record, values ? sheet.value(address).display() : sheet.raw(address));
        }
        // A record of one empty field would read back as a blank line.
        out += record.empty() ? "\"\"" : record;
        // CR LF ends every record, the last one included.
        out += "\r\n";
    }
    return out;
}

void export_first_sheet_csv(const std::filesystem::path& workbook, const std::filesystem::path& csv, bool values) {
    const WorkbookModel book = read_workbook(workbook);
    // front() exists because reading always leaves at least one sheet.
    atomic_write_text(csv, sheet_to_csv(book.sheets().front(), values));
}

}  // namespace kestrova::sheets

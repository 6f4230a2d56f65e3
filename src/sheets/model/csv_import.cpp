#include "sheets/model/csv_import.h"

#include <fmt/format.h>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "data_boundary/json_codec.h"
#include "sheets/model/text_scan.h"

namespace kestrova::sheets {

namespace {

// Counts characters as bytes arrive: every byte that does not continue a
// UTF-8 sequence starts one (the text is already known to be valid).
inline bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

class RecordSink {
public:
    RecordSink(SheetModel& sheet) : sheet_(sheet) {}

    void end_field(std::string& field) {
        if (!field.empty()) {
            if (row_ >= MAX_ROWS || column_ >= MAX_COLS) {
                throw InvalidValueError(outside_grid_message(address()));
            }
            sheet_.set(address(), field);
        }
        field.clear();
        ++column_;
    }
    void end_record() {
        ++row_;
        column_ = 0;
    }
    std::string address() const { return column_name(column_) + std::to_string(row_ + 1); }

private:
    SheetModel& sheet_;
    std::uint64_t row_ = 0;
    std::uint64_t column_ = 0;
};

}  // namespace

SheetModel parse_delimited(std::string_view bytes, char delimiter, std::string sheet_name) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!is_valid_utf8(bytes)) throw InvalidValueError(std::string(sheets_messages::NOT_UTF8));

    SheetModel sheet(std::move(sheet_name));
    RecordSink sink(sheet);
    std::string field;
    std::size_t characters = 0;
    auto add = [&](char c) {
        field += c;
        if (starts_character(c) && ++characters > MAX_CSV_FIELD) {
            throw InvalidValueError(fmt::format(fmt::runtime(sheets_messages::FIELD_TOO_LONG), sink.address()));
        }
    };
    auto end_field = [&] {
        sink.end_field(field);
        characters = 0;
    };

    // States of a record as the delimited-text convention reads it: a quote
    // opens a quoted field only at the start of a field; after the closing
    // quote, anything up to the next delimiter is kept as it stands.
    enum class State { StartRecord, StartField, Unquoted, Quoted, QuoteInQuoted };
    State state = State::StartRecord;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        switch (state) {
            case State::StartRecord:
            case State::StartField:
                if (c == '\r' || c == '\n') {
                    // A blank line is an empty record; a delimiter before the
                    // break leaves one more empty field, which stores nothing.
                    if (state == State::StartField) end_field();
                    sink.end_record();
                    if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
                    state = State::StartRecord;
                } else if (c == '"') {
                    state = State::Quoted;
                } else if (c == delimiter) {
                    end_field();
                    state = State::StartField;
                } else {
                    add(c);
                    state = State::Unquoted;
                }
                break;
            case State::Unquoted:
            case State::QuoteInQuoted:
                if (c == delimiter) {
                    end_field();
                    state = State::StartField;
                } else if (c == '\r' || c == '\n') {
                    end_field();
                    sink.end_record();
                    if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
                    state = State::StartRecord;
                } else if (c == '"' && state == State::QuoteInQuoted) {
                    add('"');  // a doubled quote inside a quoted field
                    state = State::Quoted;
                } else {
                    add(c);
                    state = State::Unquoted;
                }
                break;
            case State::Quoted:
                if (c == '"') {
                    state = State::QuoteInQuoted;
                } else {
                    add(c);
                }
                break;
        }
    }
    // The last record needs no line break; an unterminated quote ends with
    // the text.
    if (state != State::StartRecord) {
        end_field();
        sink.end_record();
    }
    return sheet;
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

WorkbookModel import_delimited(const std::filesystem::path& path, char delimiter) {
    const std::string bytes = read_bounded(path, DELIMITED_FILE_LIMIT);
    const std::string stem = path.stem().string();
    WorkbookModel workbook;
    std::vector<SheetModel> sheets;
    sheets.push_back(parse_delimited(bytes, delimiter, first_characters(stem, MAX_SHEET_NAME)));
    workbook.set_sheets(std::move(sheets));
    workbook.title = stem;
    return workbook;
}

WorkbookModel import_csv(const std::filesystem::path& path) { return import_delimited(path, ','); }
WorkbookModel import_tsv(const std::filesystem::path& path) { return import_delimited(path, '\t'); }

void write_sheet_csv(const std::filesystem::path& path, const SheetModel& sheet, bool values) {
    atomic_write_text(path, sheet_to_csv(sheet, values));
}

}  // namespace kestrova::sheets

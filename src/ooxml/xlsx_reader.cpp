#include "ooxml/xlsx_reader.h"

#include <charconv>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "ooxml/package.h"
#include "ooxml/xlsx_values.h"
#include "ooxml/xml_nodes.h"
#include "sheets/model/csv_import.h"
#include "sheets/model/errors.h"

namespace kestrova::ooxml {

namespace msg = ooxml_messages;

namespace {

constexpr unsigned PARSE_OPTIONS = pugi::parse_default | pugi::parse_ws_pcdata_single;

// A cell holds no more characters than a CSV field, and all cells together no
// more text than a workbook file may: an import can be saved and opened
// again, and a short shared string or formula repeated over every cell cannot
// ask for gigabytes. Both are checked before anything is copied or shifted.
constexpr std::size_t MAX_CELL_CHARACTERS = sheets::MAX_CSV_FIELD;
constexpr std::uint64_t MAX_WORKBOOK_TEXT_BYTES = sheets::WORKBOOK_FILE_LIMIT;

bool longer_than_cell(std::string_view text) {
    if (text.size() <= MAX_CELL_CHARACTERS) return false;
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters > MAX_CELL_CHARACTERS;
}

[[noreturn]] void read_error(std::string message) { throw OOXMLReadError(std::move(message)); }

bool truth_attribute(const pugi::xml_attribute& a) {
    const std::string_view v = a.value();
    return v == "1" || v == "true" || v == "on";
}

struct Part {
    std::string bytes;
    pugi::xml_document doc;
};

void load(const OOXMLPackage& package, std::string_view name, Part& part) {
    part.bytes = package.read(name);
    const pugi::xml_parse_result result =
        part.doc.load_buffer_inplace(part.bytes.data(), part.bytes.size(), PARSE_OPTIONS, pugi::encoding_auto);
    if (!result) {
        read_error(fmt::format(fmt::runtime(ooxml_messages::BAD_PART_XML), name, result.description()));
    }
}

// Text of a string item: its own <t>, or the <t> of each run (phonetic
// guides left out), with the format's escapes decoded.
std::string string_item_text(const pugi::xml_node& item) {
    std::string text;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (is(c, "t")) {
            text += c.child_value();
        } else if (is(c, "r")) {
            if (const pugi::xml_node t = child(c, "t")) text += t.child_value();
        }
    }
    return xlsx::decode_escapes(text);
}

// The shared strings, and for each whether it is too long for a cell (found
// once here rather than at every cell that refers to it).
struct SharedStrings {
    std::vector<std::string> text;
    std::vector<bool> too_long;
};

SharedStrings read_shared_strings(const OOXMLPackage& package, const std::string& part_name) {
    SharedStrings strings;
    if (part_name.empty() || !package.contains(part_name)) return strings;
    Part part;
    load(package, part_name, part);
    const pugi::xml_node root = part.doc.document_element();
    for (pugi::xml_node si = root.first_child(); si; si = si.next_sibling()) {
        if (!is(si, "si")) continue;
        strings.text.push_back(string_item_text(si));
        strings.too_long.push_back(longer_than_cell(strings.text.back()));
    }
    return strings;
}

// For each cell format (the "s" index of a cell): whether its number format
// shows a date or time.
std::vector<bool> read_date_styles(const OOXMLPackage& package, const std::string& part_name) {
    std::vector<bool> dates;
    if (part_name.empty() || !package.contains(part_name)) return dates;
    Part part;
    load(package, part_name, part);
    const pugi::xml_node root = part.doc.document_element();
    std::map<long long, bool> custom;
    if (const pugi::xml_node formats = child(root, "numFmts")) {
        for (pugi::xml_node f = formats.first_child(); f; f = f.next_sibling()) {
            if (is(f, "numFmt")) {
                custom[f.attribute("numFmtId").as_llong(-1)] = xlsx::is_date_format_code(f.attribute("formatCode").value());
            }
        }
    }
    if (const pugi::xml_node xfs = child(root, "cellXfs")) {
        for (pugi::xml_node xf = xfs.first_child(); xf; xf = xf.next_sibling()) {
            if (!is(xf, "xf")) continue;
            const long long id = xf.attribute("numFmtId").as_llong(0);
            const auto found = custom.find(id);
            dates.push_back(found != custom.end() ? found->second
                                                  : (id >= 0 && id < 1000 && xlsx::is_builtin_date_format(static_cast<int>(id))));
        }
    }
    return dates;
}

struct SharedFormula {
    std::string text;
    long long row;
    long long column;
};

struct CellRef {
    long long row;     // from 1
    long long column;  // from 0
};

// "B12" (either case): column letters then a row number without a leading
// zero. Absurdly large parts saturate; they fail the grid check anyway.
bool parse_reference(std::string_view r, CellRef& out) {
    std::size_t i = 0;
    long long column = 0;
    while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z'))) {
        if (column < 1000000) column = column * 26 + ((r[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i == 0 || i >= r.size() || r[i] < '1' || r[i] > '9') return false;
    long long row = 0;
    for (; i < r.size(); ++i) {
        if (r[i] < '0' || r[i] > '9') return false;
        if (row < 100000000) row = row * 10 + (r[i] - '0');
    }
    out = {row, column - 1};
    return true;
}

// A formula, an inline string or a non-empty value.
bool holds_content(const pugi::xml_node& c) {
    if (child(c, "f") || child(c, "is")) return true;
    const pugi::xml_node v = child(c, "v");
    return v && *v.child_value() != '\0';
}

class SheetReader {
public:
    SheetReader(const SharedStrings& strings, const std::vector<bool>& date_styles, bool date1904)
        : strings_(strings), date_styles_(date_styles), date1904_(date1904) {}

    void read(const pugi::xml_node& worksheet, sheets::SheetModel& sheet) {
        shared_.clear();
        const pugi::xml_node data = child(worksheet, "sheetData");
        long long row_number = 0;
        std::string address;
        for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling()) {
            if (!is(row, "row")) continue;
            // A row number beyond the grid is kept only to name the cell
            // that is refused; counting on from it must not overflow.
            const long long given = row.attribute("r").as_llong(0);
            if (given > 0) {
                row_number = given;
            } else if (row_number < std::numeric_limits<long long>::max()) {
                ++row_number;
            }
            long long next_column = 0;
            for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
                if (!is(c, "c")) continue;
                CellRef ref{row_number, next_column};
                if (const pugi::xml_attribute r = c.attribute("r")) {
                    if (!parse_reference(r.value(), ref)) {
                        read_error(fmt::format(fmt::runtime(msg::BAD_CELL_REFERENCE), sheet.name, r.value()));
                    }
                }
                next_column = ref.column + 1;
                // Beyond the grid, before any arithmetic on the place (a shared
                // formula is moved by it): a cell holding something is refused,
                // a formatted empty one is skipped as the grid cannot show it.
                if (ref.row > sheets::MAX_ROWS || ref.column >= sheets::MAX_COLS) {
                    if (!holds_content(c)) continue;
                    throw InvalidValueError(sheets::outside_grid_message(
                        sheets::column_name(static_cast<std::uint64_t>(ref.column)) + std::to_string(ref.row)));
                }
                std::optional<std::string> text = cell_text(c, ref, sheet.name);
                if (!text || text->empty()) continue;
                address = sheets::column_name(static_cast<std::uint64_t>(ref.column)) + std::to_string(ref.row);
                sheet.set(address, *text);
            }
        }
    }

private:
    // Refuses a cell of `text` (not yet copied) when it is too long or would
    // take the workbook past its text budget; otherwise counts it.
    void admit(std::string_view text, bool too_long, const CellRef& ref, const std::string& sheet_name) {
        if (too_long) {
            read_error(fmt::format(fmt::runtime(msg::CELL_TOO_LONG), sheet_name,
                                   sheets::column_name(static_cast<std::uint64_t>(ref.column)) + std::to_string(ref.row)));
        }
        text_bytes_ += text.size();
        if (text_bytes_ > MAX_WORKBOOK_TEXT_BYTES) read_error(std::string(msg::WORKBOOK_TEXT_TOO_LARGE));
    }

    std::optional<std::string> formula_text(const pugi::xml_node& f, const CellRef& ref, const std::string& sheet_name) {
        const std::string_view text = f.child_value();
        if (std::string_view(f.attribute("t").value()) == "shared") {
            const pugi::xml_attribute si = f.attribute("si");
            if (!text.empty()) {
                admit(text, longer_than_cell(text), ref, sheet_name);
                if (si) shared_[si.value()] = {std::string(text), ref.row, ref.column};
                return std::string(text);
            }
            const auto master = shared_.find(si.value());
            if (!si || master == shared_.end()) return std::nullopt;
            // Checked as the master's length before shifting: a shift changes
            // each reference by a few characters at most.
            admit(master->second.text, false, ref, sheet_name);
            return xlsx::shift_formula(master->second.text, ref.row - master->second.row, ref.column - master->second.column);
        }
        if (text.empty()) return std::nullopt;
        admit(text, longer_than_cell(text), ref, sheet_name);
        return std::string(text);
    }

    std::optional<std::string> cell_text(const pugi::xml_node& c, const CellRef& ref, const std::string& sheet_name) {
        if (const pugi::xml_node f = child(c, "f")) {
            if (auto formula = formula_text(f, ref, sheet_name)) return "=" + *formula;
        }
        const std::string_view type = c.attribute("t").value();
        if (type == "inlineStr") {
            const pugi::xml_node is_node = child(c, "is");
            if (!is_node) return std::nullopt;
            std::string text = string_item_text(is_node);
            admit(text, longer_than_cell(text), ref, sheet_name);
            return text;
        }
        const pugi::xml_node v = child(c, "v");
        if (!v) return std::nullopt;
        const std::string_view value = v.child_value();
        if (type == "s") {
            std::size_t index = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
            if (ec != std::errc() || ptr != value.data() + value.size() || index >= strings_.text.size()) {
                read_error(fmt::format(fmt::runtime(msg::BAD_SHARED_STRING), sheet_name, value));
            }
            admit(strings_.text[index], strings_.too_long[index], ref, sheet_name);
            return strings_.text[index];
        }
        if (type == "str" || type == "e") {
            admit(value, longer_than_cell(value), ref, sheet_name);
            return std::string(value);
        }
        if (type == "b") return value == "0" || value.empty() ? "False" : "True";
        if (type == "d") {
            if (auto date = xlsx::iso_date_text(value)) return *date;
            return std::string(value);
        }
        if (value.empty()) return std::nullopt;
        const long long style = c.attribute("s").as_llong(0);
        if (style >= 0 && static_cast<std::size_t>(style) < date_styles_.size() &&
            date_styles_[static_cast<std::size_t>(style)]) {
            double serial = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), serial);
            if (ec == std::errc() && ptr == value.data() + value.size()) {
                if (auto date = xlsx::serial_date_text(serial, date1904_)) return *date;
            }
        }
        return xlsx::number_text(value);
    }

    const SharedStrings& strings_;
    const std::vector<bool>& date_styles_;
    bool date1904_;
    std::unordered_map<std::string, SharedFormula> shared_;
    std::uint64_t text_bytes_ = 0;
};

std::string target_of_type(const std::vector<Relationship>& relationships, std::string_view type) {
    for (const Relationship& r : relationships) {
        if (!r.external && type_suffix(r.type) == type) return r.target;
    }
    return {};
}

}  // namespace

sheets::WorkbookModel read_xlsx(const PreparedOOXML& prepared, std::optional<std::string> title) {
    const OOXMLPackage package(prepared);
    const std::string main = package.main_part();
    Part workbook_part;
    load(package, main, workbook_part);
    const pugi::xml_node workbook = workbook_part.doc.document_element();
    if (!is(workbook, "workbook")) read_error(fmt::format(fmt::runtime(msg::NOT_A_WORKBOOK), main));

    const std::vector<Relationship> relationships = package.relationships(main);
    bool date1904 = false;
    if (const pugi::xml_node properties = child(workbook, "workbookPr")) {
        date1904 = truth_attribute(properties.attribute("date1904"));
    }

    // The worksheets in workbook order; chart and dialog sheets hold no cells.
    struct Entry {
        std::string name;
        std::string part;
    };
    std::vector<Entry> entries;
    // The last relationship of each id, as a scan from the start would find.
    std::unordered_map<std::string_view, const Relationship*> by_id;
    by_id.reserve(relationships.size());
    for (const Relationship& r : relationships) by_id[r.id] = &r;
    if (const pugi::xml_node list = child(workbook, "sheets")) {
        for (pugi::xml_node s = list.first_child(); s; s = s.next_sibling()) {
            if (!is(s, "sheet")) continue;
            const auto match = by_id.find(relationship_attribute(s, "id"));
            const Relationship* found = match == by_id.end() ? nullptr : match->second;
            const std::string name = s.attribute("name").value();
            if (!found || found->external || !package.contains(found->target)) {
                read_error(fmt::format(fmt::runtime(msg::MISSING_SHEET_PART), name));
            }
            if (type_suffix(found->type) != "worksheet") continue;
            entries.push_back({name, found->target});
        }
    }
    // The limit of the workbook file holds for imports too, so that an
    // imported workbook can always be saved and opened again.
    if (entries.size() > sheets::MAX_SHEETS) throw InvalidValueError(std::string(sheets::sheets_messages::INVALID_SHEET_LIST));

    const SharedStrings strings = read_shared_strings(package, target_of_type(relationships, "sharedStrings"));
    const std::vector<bool> date_styles = read_date_styles(package, target_of_type(relationships, "styles"));
    SheetReader reader(strings, date_styles, date1904);

    std::vector<sheets::SheetModel> sheets;
    sheets.reserve(entries.size());
    for (const Entry& entry : entries) {
        std::string name = sheets::first_characters(entry.name, sheets::MAX_SHEET_NAME);
        if (name.empty()) name = "Sheet" + std::to_string(sheets.size() + 1);
        sheets.emplace_back(std::move(name));
        Part part;
        load(package, entry.part, part);
        reader.read(part.doc.document_element(), sheets.back());
    }
    sheets::WorkbookModel result;
    result.set_sheets(std::move(sheets));
    result.title = title ? std::move(*title) : std::string(msg::DEFAULT_TITLE);
    return result;
}

sheets::WorkbookModel import_xlsx(const std::filesystem::path& path, std::optional<std::string> title) {
    const PreparedOOXML prepared = prepare_ooxml(path, "xlsx");
    return read_xlsx(prepared, title ? std::move(title) : std::optional<std::string>(path.stem().string()));
}

sheets::WorkbookModel import_xlsx(SharedBytes bytes, std::optional<std::string> title) {
    const PreparedOOXML prepared = prepare_ooxml(std::move(bytes), "xlsx");
    return read_xlsx(prepared, std::move(title));
}

}  // namespace kestrova::ooxml

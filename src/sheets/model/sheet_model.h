#pragma once
// One worksheet: its name, the texts typed into its cells, optional column
// widths and the members it does not know; and the values its cells show.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data_boundary/json.h"
#include "sheets/model/cell_address.h"
#include "sheets/model/cell_value.h"

namespace kestrova::sheets {

inline constexpr int MIN_COLUMN_WIDTH = 35;
inline constexpr int MAX_COLUMN_WIDTH = 500;
inline constexpr std::size_t MAX_SHEET_NAME = 31;
// Work one refresh may spend: each fresh formula evaluation and each cell it
// asks for counts one (about a second or two).
// Reusing results keeps ordinary sheets far below it; only sheets whose
// formulas reach each other through many paths (every cell of a block
// summing the whole block) would need more, and there the formulas evaluated
// after the budget is spent show "#ERROR!" instead of freezing the suite.
inline constexpr long MAX_REFRESH_WORK = 10000000;

class SheetModel {
public:
    using Cell = std::pair<std::string, std::string>;  // canonical address, raw text

    std::string name = "Sheet1";
    // Upper-case column names with widths 35..500, in file order.
    std::vector<std::pair<std::string, int>> column_widths;
    json::Object extra;

    SheetModel();
    // Normalises as the records are built in code: every key through
    // normalize_cell (its errors pass), width keys that name no column inside
    // the grid dropped, widths clamped to 35..500.
    explicit SheetModel(std::string name, const std::vector<Cell>& cells = {},
                        const std::vector<std::pair<std::string, std::int64_t>>& widths = {},
                        json::Object extra = {});

    // Cells in insertion order (file order first, then newly typed cells).
    const std::vector<Cell>& cells() const { return cells_; }
    std::string raw(std::string_view address) const;
    // An empty text removes the cell; any other text is stored as typed.
    void set(std::string_view address, std::string_view value);

    // The value a cell shows; `stack` holds the addresses already being
    // evaluated above it.
    CellValue value(std::string_view address, const std::vector<std::string>& stack = {}) const;
    // The number of a formula (text after "="); throws FormulaError or
    // FormulaDivisionByZero.
    CellValue evaluate(std::string_view expression, const std::vector<std::string>& stack = {}) const;
    // Forgets reused results and restores the work budget; the grid calls it
    // before each full redraw (and every `set` does).
    void begin_refresh() const;
    // The work budget per refresh.
    void set_work_limit(long limit) { work_limit_ = limit; }

    // Strict reading of a stored sheet object; throws DataCorruptionError.
    static SheetModel from_dict(const json::Value& payload);
    json::Object to_dict() const;

private:
    struct Trace;
    struct TrackingScope;
    struct MemoEntry {
        // Asked cells outside the entry's own cycle group were not recorded
        // (they can never lie on a path that reaches this cell).
        bool complete = false;
        CellValue value;
        // Cells asked for: a sorted list when few, else one bit per cell.
        std::vector<std::uint16_t> asked_list;
        std::vector<std::uint64_t> asked_bits;
        std::vector<std::uint16_t> on_path;   // asked cells that were on the path
        int extra_depth = 0;                  // path growth below the cell
        int exact_depth = -1;                 // the only depth it holds at, or -1
    };

    // What a formula asked for on its last evaluation, with the values it
    // was handed, and what it gave; kept across refreshes until the cell's
    // text changes.
    struct Replay {
        bool valid = false;
        std::vector<std::pair<int, CellValue>> asked;  // -1: an address outside the grid
        CellValue result;
    };

    void store(int id, std::string raw);
    // Groups the formula cells that can reach themselves (through the
    // references their texts could make) into cycles; -1 for all others.
    void analyse_cycles() const;
    int group_of(int id) const { return track_all_ ? 0 : group_[static_cast<std::size_t>(id)]; }
    const std::string* raw_at(int id) const;
    CellValue value_at(int id, std::vector<int>& path, Trace* parent) const;

    std::vector<Cell> cells_;
    std::vector<int> slot_;  // grid index -> position in cells_, or -1
    mutable std::vector<std::vector<MemoEntry>> memo_;
    mutable std::vector<std::vector<std::uint64_t>> spare_bits_;  // reused trace buffers
    mutable std::unordered_map<int, Replay> replay_;  // formula cells evaluated so far
    mutable std::vector<int> group_;     // cycle group per cell, -1 outside any cycle
    mutable bool groups_ready_ = false;  // cleared by every `set`
    mutable bool track_all_ = false;     // a caller's stack may hold any cell
    mutable long work_ = 0;
    long work_limit_ = MAX_REFRESH_WORK;
};

}  // namespace kestrova::sheets

#pragma once
// One worksheet: its name, the texts typed into its cells, optional column
// widths and the members it does not know; and the values its cells show.

#include <cstdint>
#include <memory>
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
// Work one refresh may spend, in units of one cell asked for or one node of
// arithmetic (about a second). Ordinary sheets stay far below it; see the
// refresh engine for what it guarantees.
inline constexpr long MAX_REFRESH_WORK = 100000000;

class SheetRefresh;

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
    // Restores the work budget; the grid calls it before each full redraw.
    // Results are reused until a cell's text changes.
    void begin_refresh() const;
    // The work budget per refresh.
    void set_work_limit(long limit);

    // Strict reading of a stored sheet object; throws DataCorruptionError.
    static SheetModel from_dict(const json::Value& payload);
    json::Object to_dict() const;

private:
    friend class SheetRefresh;

    // The refresh state is a cache: a copied or moved sheet starts without one.
    struct RefreshHolder {
        std::unique_ptr<SheetRefresh> state;
        RefreshHolder();
        RefreshHolder(const RefreshHolder&);
        RefreshHolder(RefreshHolder&&) noexcept;
        RefreshHolder& operator=(const RefreshHolder&);
        RefreshHolder& operator=(RefreshHolder&&) noexcept;
        ~RefreshHolder();
    };

    void store(int id, std::string raw);
    const std::string* raw_at(int id) const;
    SheetRefresh& refresh() const;

    std::vector<Cell> cells_;
    std::vector<int> slot_;  // grid index -> position in cells_, or -1
    long work_limit_ = MAX_REFRESH_WORK;
    mutable RefreshHolder refresh_;
};

}  // namespace kestrova::sheets

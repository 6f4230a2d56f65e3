#pragma once
// Cell addresses of the fixed 200 x 52 sheet grid (A1 to AZ200).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::sheets {

inline constexpr int MAX_ROWS = 200;
inline constexpr int MAX_COLS = 52;
inline constexpr int GRID_CELLS = MAX_ROWS * MAX_COLS;

// Bijective base 26: 0 gives "A", 25 "Z", 26 "AA". `index` must not be negative.
std::string column_name(std::uint64_t index);
// Zero-based column of letters in any case; does not validate (callers do).
// Saturates instead of overflowing for absurdly long names.
std::uint64_t column_index(std::string_view name);

struct CellPosition {
    std::uint64_t row;     // zero-based; saturates for huge row numbers
    std::uint64_t column;  // zero-based
};

// Row and column of letters followed by a row number without leading zero.
// Throws InvalidValueError with the address as message. No grid check.
CellPosition split_cell(std::string_view address);
// The canonical address ("B7"): trimmed, upper-cased, inside the grid.
// Throws InvalidValueError (the split error, or the grid message).
std::string normalize_cell(std::string_view address);
// The grid index (row * MAX_COLS + column) of a canonical in-grid address.
int cell_id(std::string_view canonical);
// The grid index of an address as a formula names it: canonical text takes a
// direct path; anything else goes through normalize_cell (and its errors).
int reference_cell_id(std::string_view address);
std::string cell_address(int id);
// The grid message for a canonical address.
std::string outside_grid_message(std::string_view canonical);

// The rectangle spanned by two addresses, row by row, left to right.
std::vector<std::string> iter_range(std::string_view start, std::string_view end);
// The same walk without building the list; stops when `visit` returns false.
void for_each_in_range(CellPosition a, CellPosition b, const std::function<bool(std::string_view)>& visit);

}  // namespace kestrova::sheets

/*
 * Converts between address text ("AB12"), zero-based row and column positions and flat grid
 * indices (row * 52 + column), and walks rectangles of addresses. An address is letters followed
 * by a row number without a leading zero. split_cell does no grid check and normalize_cell adds
 * one; cell_id and cell_address expect in-grid values.
 */
#include "sheets/model/cell_address.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

#include "sheets/model/errors.h"
#include "sheets/model/text_scan.h"

namespace kestrova::sheets {

namespace {

// Below this value, times 26 plus a letter or digit value cannot overflow 64 bits; once the value
// reaches it, it stays pinned there.
constexpr std::uint64_t SATURATED = std::numeric_limits<std::uint64_t>::max() / 32;

std::uint64_t saturating_step(std::uint64_t value, std::uint64_t base, std::uint64_t digit) {
    if (value >= SATURATED) return SATURATED;
    return std::min(value * base + digit, SATURATED);
}

// Letters then a row number of the upper-cased text, or false.
bool parse_address(std::string_view text, CellPosition& out) {
    std::size_t i = 0;
    std::uint64_t column = 0;
    while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') {
        // Each letter adds its place in the alphabet: "AB" gives 1 * 26 + 2 = 28, which becomes
        // column 27 below.
        column = saturating_step(column, 26, static_cast<std::uint64_t>(text[i] - 64));
        ++i;
    }
    // A letter must come first and the row must start with 1-9, so "A0", "A01" and "12" fail and
    // the row is at least 1 before the minus one.
    if (i == 0 || i == text.size() || text[i] < '1' || text[i] > '9') return false;
    std::uint64_t row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        row = saturating_step(row, 10, static_cast<std::uint64_t>(text[i] - '0'));
    }
    out = CellPosition{row - 1, column - 1};
    return true;
}

}  // namespace

std::string column_name(std::uint64_t index) {
    std::string letters;
    std::uint64_t n = index + 1;
    while (n > 0) {
        const std::uint64_t rem = (n - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + rem));
        n = (n - 1) / 26;
    }
    return letters;
}

std::uint64_t column_index(std::string_view name) {
    std::uint64_t value = 0;
    for (char c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Lower case is folded by hand; any other character still contributes its code minus 64,
        // unchecked.
        value = saturating_step(value, 26, static_cast<std::uint64_t>(static_cast<unsigned char>(c)) - 64);
    }
    return value - 1;
}

CellPosition split_cell(std::string_view address) {
    CellPosition position{};
    // Addresses are nearly always in capitals already: no copy for those.
    if (parse_address(address, position)) return position;
    // The retry parses the upper-cased copy, but the error carries the caller's text.
    if (!parse_address(text::upper(address), position)) throw InvalidValueError(std::string(address));
    return position;
}

std::string outside_grid_message(std::string_view canonical) {
    return fmt::format(fmt::runtime(sheets_messages::OUTSIDE_GRID), canonical,
                       column_name(MAX_COLS - 1) + std::to_string(MAX_ROWS));
}

std::string normalize_cell(std::string_view address) {
    std::string canonical = text::upper(text::trim(address));
    const CellPosition position = split_cell(canonical);
    if (position.row >= MAX_ROWS || position.column >= MAX_COLS) {
        throw InvalidValueError(outside_grid_message(canonical));
    }
    return canonical;
}

int cell_id(std::string_view canonical) {
    const CellPosition p = split_cell(canonical);
    return static_cast<int>(p.row * MAX_COLS + p.column);
}

int reference_cell_id(std::string_view address) {
    // Formulas name cells in capitals already: parse without copying.
    std::size_t i = 0;
    std::uint64_t column = 0;
    // Fast path for canonical text: at most three letters and six digits keep the arithmetic
    // small. Four letters, lower case or any other shape fall through to normalize_cell.
    while (i < address.size() && i < 4 && address[i] >= 'A' && address[i] <= 'Z') {
        column = column * 26 + static_cast<std::uint64_t>(address[i] - 64);
        ++i;
    }
    if (i > 0 && i < 4 && i < address.size() && address[i] >= '1' && address[i] <= '9' && address.size() - i <= 6) {
        std::uint64_t row = 0;
        bool digits = true;
        for (std::size_t k = i; k < address.size(); ++k) {
            digits = digits && address[k] >= '0' && address[k] <= '9';
            row = row * 10 + static_cast<std::uint64_t>(address[k] - '0');
        }
        // Example: for "AB12", column 28 and row 12 give (12 - 1) * 52 + 27 = 599.
        if (digits && row <= MAX_ROWS && column <= MAX_COLS) return static_cast<int>((row - 1) * MAX_COLS + (column - 1));
    }
    return cell_id(normalize_cell(address));
}

std::string cell_address(int id) {
    // Inverse of cell_id: 599 gives column 599 % 52 = 27, which is "AB", and row 599 / 52 + 1 =
    // 12.
    return column_name(static_cast<std::uint64_t>(id % MAX_COLS)) + std::to_string(id / MAX_COLS + 1);
}

void for_each_in_range(CellPosition a, CellPosition b, const std::function<bool(std::string_view)>& visit) {
    // Corners may come in any order: "B3" and "A1" visit A1, B1, A2, B2, A3, B3.
    const auto [row_lo, row_hi] = std::minmax(a.row, b.row);
    const auto [col_lo, col_hi] = std::minmax(a.column, b.column);
    std::string address;
    for (std::uint64_t row = row_lo;; ++row) {
        const std::string row_text = std::to_string(row + 1);
        for (std::uint64_t col = col_lo;; ++col) {
            address = column_name(col) + row_text;
            // The address buffer is reused, so a view passed to visit is valid only during that
            // call.
            if (!visit(address)) return;
            if (col == col_hi) break;
        }
        if (row == row_hi) break;
    }
}

std::vector<std::string> iter_range(std::string_view start, std::string_view end) {
    std::vector<std::string> out;
    for_each_in_range(split_cell(start), split_cell(end), [&](std::string_view address) {
        out.emplace_back(address);
        return true;
    });
    return out;
}

}  // namespace kestrova::sheets

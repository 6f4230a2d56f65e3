#pragma once
// The formula grid the Sheets benchmarks share: every cell of the grid holds
// a formula over its neighbours, so refreshes walk long chains.

#include <cstdint>
#include <string>

#include "sheets/model/cell_address.h"
#include "sheets/model/sheet_model.h"

namespace kestrova_bench {

using namespace kestrova::sheets;

inline std::string at(int col, int row) { return column_name(static_cast<std::uint64_t>(col)) + std::to_string(row); }

// Every cell a formula: ranges over the row above, chains down the columns,
// and mixed arithmetic within a row. With `block` rows a chain starts afresh
// every `block` rows; a block of 200 chains every row to the top, far past
// the depth limit, so most values depend on the depth they are asked at.
inline void fill_formula_grid(SheetModel& sheet, int block) {
    for (int row = 1; row <= MAX_ROWS; ++row) {
        for (int col = 0; col < MAX_COLS; ++col) {
            std::string text;
            if ((row - 1) % block == 0) {
                text = "=" + std::to_string(col + 1) + "*1.5";
            } else {
                const int left = col == 0 ? 0 : col - 1;
                switch (col % 4) {
                    case 0: text = "=SUM(" + at(left, row - 1) + ":" + at(col + 1, row - 1) + ")/3+1"; break;
                    case 1: text = "=" + at(col, row - 1) + "*2-" + at(col - 1, row); break;
                    case 2: text = "=AVERAGE(" + at(col - 2, row) + ":" + at(col - 1, row) + ")+" + at(col, row - 1) + "%7"; break;
                    default:
                        text = "=(" + at(col - 1, row) + "-" + at(col, row - 1) + ")**2//5+MAX(" + at(col - 3, row - 1) +
                               ":" + at(col, row - 1) + ")+COUNT(" + at(col - 3, row) + ":" + at(col - 1, row) + ")";
                }
            }
            sheet.set(at(col, row), text);
        }
    }
}

}  // namespace kestrova_bench

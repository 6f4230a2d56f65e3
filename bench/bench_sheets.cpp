// Sheets: a full refresh of a grid of formulas, and the doubling chain that
// would cost 2^31 evaluations without reusing results.

#include <benchmark/benchmark.h>

#include <string>

#include "sheets/model/cell_address.h"
#include "sheets/model/sheet_model.h"

namespace {

using namespace kestrova::sheets;

std::string at(int col, int row) { return column_name(static_cast<std::uint64_t>(col)) + std::to_string(row); }

// Every cell a formula: ranges over the row above, chains down the columns,
// and mixed arithmetic within a row. With `block` rows a chain starts afresh
// every `block` rows; a block of 200 chains every row to the top, far past
// the depth limit, so most values depend on the depth they are asked at.
SheetModel formula_grid(int block) {
    SheetModel sheet;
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
    return sheet;
}

void BM_FullRefreshOfFormulaGrid(benchmark::State& state) {
    const SheetModel sheet = formula_grid(static_cast<int>(state.range(0)));
    std::size_t shown = 0;
    for (auto _ : state) {
        sheet.begin_refresh();
        for (int row = 1; row <= MAX_ROWS; ++row) {
            for (int col = 0; col < MAX_COLS; ++col) shown += sheet.value(at(col, row)).display().size();
        }
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_FullRefreshOfFormulaGrid)->Arg(5)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

// The first refresh after opening: nothing evaluated before.
void BM_FirstRefreshOfFormulaGrid(benchmark::State& state) {
    const SheetModel loaded = formula_grid(static_cast<int>(state.range(0)));
    std::size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const SheetModel sheet = loaded;
        state.ResumeTiming();
        for (int row = 1; row <= MAX_ROWS; ++row) {
            for (int col = 0; col < MAX_COLS; ++col) shown += sheet.value(at(col, row)).display().size();
        }
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_FirstRefreshOfFormulaGrid)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_HostileDoublingChain(benchmark::State& state) {
    SheetModel sheet;
    sheet.set("A1", "1");
    for (int i = 2; i <= 32; ++i) {
        const std::string previous = "A" + std::to_string(i - 1);
        sheet.set("A" + std::to_string(i), "=" + previous + "+" + previous);
    }
    for (auto _ : state) {
        sheet.begin_refresh();
        benchmark::DoNotOptimize(sheet.value("A32"));
    }
}
BENCHMARK(BM_HostileDoublingChain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

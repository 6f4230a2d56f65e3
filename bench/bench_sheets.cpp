// Sheets: a full refresh of a grid of formulas, and the doubling chain that
// would cost 2^31 evaluations without reusing results.

#include <benchmark/benchmark.h>

#include <string>

#include "sheets/model/cell_address.h"
#include "sheets/model/cell_value.h"
#include "sheets/model/sheet_model.h"

#include "formula_grid.h"

namespace {

using namespace kestrova::sheets;

using kestrova_bench::at;

SheetModel formula_grid(int block) {
    SheetModel sheet;
    kestrova_bench::fill_formula_grid(sheet, block);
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
        sheet.set("B1", "");  // an edit: nothing reused from the last round
        sheet.begin_refresh();
        benchmark::DoNotOptimize(sheet.value("A32"));
    }
}
BENCHMARK(BM_HostileDoublingChain)->Unit(benchmark::kMillisecond);

// A reciprocal cost allocation: each department's cost is its direct cost
// plus a share of all departments' costs, so the cost cells form one cycle
// group of `departments` cells that each reach every other.
SheetModel allocation(int departments) {
    SheetModel sheet;
    const std::string last = std::to_string(departments + 1);
    for (int k = 1; k <= departments; ++k) {
        const std::string row = std::to_string(k + 1);
        sheet.set("A" + row, "Dept " + std::to_string(k));
        sheet.set("B" + row, std::to_string(1000 + 100 * (k - 1)));
        sheet.set("C" + row, "0.05");
        sheet.set("D" + row, "=B" + row + "+C" + row + "*SUM(D2:D" + last + ")");
    }
    sheet.set("D" + std::to_string(departments + 3), "=SUM(D2:D" + last + ")");
    return sheet;
}

// A full refresh after an edit: every value computed anew.
std::size_t refresh_all(SheetModel& sheet, std::size_t& errors) {
    sheet.set("AZ200", "");
    sheet.begin_refresh();
    std::size_t shown = 0;
    for (int row = 1; row <= MAX_ROWS; ++row) {
        for (int col = 0; col < MAX_COLS; ++col) {
            const CellValue value = sheet.value(at(col, row));
            shown += value.display().size();
            errors += value.display() == "#ERROR!" ? 1 : 0;
        }
    }
    return shown;
}

void BM_RefreshCostAllocation(benchmark::State& state) {
    SheetModel sheet = allocation(static_cast<int>(state.range(0)));
    std::size_t errors = 0;
    for (auto _ : state) benchmark::DoNotOptimize(refresh_all(sheet, errors));
    if (errors) state.SkipWithError("a department shows #ERROR!");
}
BENCHMARK(BM_RefreshCostAllocation)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

// Every cell of a row averages the row above plus its column's first cell:
// acyclic, but chained far past the depth limit.
void BM_RefreshAveragingGrid(benchmark::State& state) {
    SheetModel sheet;
    for (int col = 0; col < MAX_COLS; ++col) sheet.set(at(col, 1), std::to_string(col + 1));
    for (int row = 2; row <= MAX_ROWS; ++row) {
        for (int col = 0; col < MAX_COLS; ++col) {
            sheet.set(at(col, row), "=AVERAGE(A" + std::to_string(row - 1) + ":AZ" + std::to_string(row - 1) + ")+" + at(col, 1));
        }
    }
    std::size_t errors = 0;
    for (auto _ : state) benchmark::DoNotOptimize(refresh_all(sheet, errors));
    if (errors) state.SkipWithError("a cell shows #ERROR!");
}
BENCHMARK(BM_RefreshAveragingGrid)->Unit(benchmark::kMillisecond);

// A block of 33 cells that each sum the whole block, beside an allocation
// sheet: the block is given up within the budget, the rest stays exact.
void BM_RefreshHostileBlock(benchmark::State& state) {
    SheetModel sheet = allocation(8);
    for (int i = 1; i <= 33; ++i) sheet.set("H" + std::to_string(i), "=SUM(H1:H33)+1");
    std::size_t errors = 0;
    for (auto _ : state) benchmark::DoNotOptimize(refresh_all(sheet, errors));
    const std::string d2 = sheet.value("D2").display();
    if (d2 == "#ERROR!" || sheet.value("A2").display() != "Dept 1") state.SkipWithError("a cell outside the block failed");
}
BENCHMARK(BM_RefreshHostileBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

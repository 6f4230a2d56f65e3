// The Sheets view as a user meets it: real key events sent to a shown view,
// each timed until the event queue is idle and the grid has painted. Five
// sheets of the formula grid of bench_sheets (every cell a formula, chains
// restarting every five rows) saved as XLSX; and a sheet with the hostile
// doubling chain beside the 33-cell block that sums itself.
//
// Each benchmark reports the median and the worst of its frames as the
// counters median_ms and worst_ms (wall time), and the user-interface
// thread's own processor time as cpu_median_ms and cpu_worst_ms: on a busy
// machine the wall time also holds the time other programs ran instead.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/recent_files.h"
#include "ooxml/xlsx_writer.h"
#include "platform/platform.h"
#include "sheets/model/cell_address.h"
#include "sheets/view/sheet_grid.h"
#include "sheets/view/sheets_frame.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/styles.h"

#include "formula_grid.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::sheets;
using Clock = std::chrono::steady_clock;

using kestrova_bench::at;

// The formula grid of bench_sheets, under a sheet name.
SheetModel formula_grid(int block, std::string name) {
    SheetModel sheet(std::move(name));
    kestrova_bench::fill_formula_grid(sheet, block);
    return sheet;
}

// Until nothing is left to do: posted events, timers due, paints.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Processor time of the calling thread, in milliseconds.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int paints();

struct Frames {
    std::vector<double> ms;
    std::vector<double> cpu;
    double cpu_start = 0;
    int paints_before = 0;
    int unpainted = 0;
    void start() {
        paints_before = paints();
        cpu_start = thread_cpu_ms();
    }
    void add(Clock::duration d) {
        cpu.push_back(thread_cpu_ms() - cpu_start);
        ms.push_back(std::chrono::duration<double, std::milli>(d).count());
        if (paints() == paints_before) ++unpainted;
    }
    static void put(benchmark::State& state, std::vector<double> values, const std::string& prefix) {
        std::sort(values.begin(), values.end());
        state.counters[prefix + "median_ms"] = values[values.size() / 2];
        state.counters[prefix + "worst_ms"] = values.back();
    }
    void report(benchmark::State& state) {
        if (unpainted) state.SkipWithError("a frame ended without painting the grid");
        if (ms.empty()) return;
        put(state, ms, "");
        put(state, cpu, "cpu_");
    }
};

// Counts the paints of the grids' viewports: a frame counts only when the
// grid really painted within it.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

PaintCounter painted;

int paints() { return painted.paints; }

// The grid of the shown sheet, its paints counted.
SheetGrid* watched_grid(SheetsFrame& frame) {
    SheetGrid* grid = frame.active_grid();
    grid->viewport()->removeEventFilter(&painted);
    grid->viewport()->installEventFilter(&painted);
    return grid;
}

class Bench {
public:
    Bench() {
        folder_ = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-sheets-");
        set_data_root_override(folder_ / "profile");
        set_message_handler([](MessageKind, QWidget*, const QString&, const QString&) {});
        set_question_handler([](QWidget*, const QString&, const QString&) { return Answer::No; });
        WorkbookModel grid;
        std::vector<SheetModel> sheets;
        for (int i = 1; i <= 5; ++i) sheets.push_back(formula_grid(5, "Grid" + std::to_string(i)));
        grid.set_sheets(std::move(sheets));
        ooxml::write_xlsx(folder_ / "grid.xlsx", grid);

        WorkbookModel hostile;
        SheetModel& sheet = hostile.sheet(0);
        sheet.set("A1", "1");
        for (int i = 2; i <= 32; ++i) {
            const std::string previous = "A" + std::to_string(i - 1);
            sheet.set("A" + std::to_string(i), "=" + previous + "+" + previous);
        }
        for (int i = 1; i <= 33; ++i) sheet.set("H" + std::to_string(i), "=SUM(H1:H33)+1");
        write_workbook(folder_ / "hostile.ksheet", hostile);

        ModuleViewInputs inputs;
        inputs.recent = &recent_;
        frame_ = std::make_unique<SheetsFrame>(std::move(inputs), nullptr);
        frame_->resize(1580, 940);
        frame_->show();
        frame_->activateWindow();
        if (!QTest::qWaitForWindowActive(frame_.get())) std::fprintf(stderr, "the view did not become active\n");
    }
    ~Bench() {
        frame_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    SheetsFrame& frame() { return *frame_; }
    const fs::path& folder() const { return folder_; }

    // Opens a file and waits until its first sheet has painted.
    Clock::duration open(const fs::path& file) {
        const auto start = Clock::now();
        frame_->open_workbook(file);
        watched_grid(*frame_);
        settle();
        return Clock::now() - start;
    }

    // Types `text` over the current cell and commits it with Enter.
    Clock::duration type_and_commit(const QString& text) {
        const auto start = Clock::now();
        for (QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        return Clock::now() - start;
    }

private:
    fs::path folder_;
    RecentFiles recent_;
    std::unique_ptr<SheetsFrame> frame_;
};

Bench* bench = nullptr;

void BM_OpenXlsxUntilPainted(benchmark::State& state) {
    Frames frames;
    for (auto _ : state) {
        settle();
        frames.start();
        const auto took = bench->open(bench->folder() / "grid.xlsx");
        frames.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    frames.report(state);
}
BENCHMARK(BM_OpenXlsxUntilPainted)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// One cell typed and committed on the first sheet: the edit, one refresh of
// the sheet, the repaint and the snapshot handed to the writer thread. The
// pause between edits is longer than the snapshot interval, so every edit
// hands its snapshot over at once.
void BM_CommitOneCell(benchmark::State& state) {
    bench->open(bench->folder() / "grid.xlsx");
    SheetGrid* grid = watched_grid(bench->frame());
    grid->setFocus();
    const auto writes = bench->frame().session().snapshot_writes();
    Frames frames;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid->select_address("C3");
        QTest::qWait(static_cast<int>(DocumentSession::COALESCE_INTERVAL.count()) + 20);
        settle();
        state.ResumeTiming();
        frames.start();
        const auto took = bench->type_and_commit(QString::number(++n % 9 + 1));
        frames.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    bench->frame().flush_pending();
    if (bench->frame().session().snapshot_writes() - writes < static_cast<std::uint64_t>(n)) {
        state.SkipWithError("not every edit handed a snapshot over");
    }
    frames.report(state);
}
BENCHMARK(BM_CommitOneCell)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Page Down from row 1 to row 200; every frame timed.
void BM_ScrollByPages(benchmark::State& state) {
    bench->open(bench->folder() / "grid.xlsx");
    SheetGrid* grid = watched_grid(bench->frame());
    grid->setFocus();
    Frames frames;
    for (auto _ : state) {
        state.PauseTiming();
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        settle();
        state.ResumeTiming();
        Clock::duration total{};
        while (grid->currentIndex().row() < MAX_ROWS - 1) {
            frames.start();
            const auto start = Clock::now();
            QTest::keyClick(grid, Qt::Key_PageDown);
            settle();
            const auto took = Clock::now() - start;
            frames.add(took);
            total += took;
        }
        state.SetIterationTime(std::chrono::duration<double>(total).count());
    }
    frames.report(state);
}
BENCHMARK(BM_ScrollByPages)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Edits beside the doubling chain and the self-summing block: each one
// refreshes the whole sheet.
void BM_HostileSheetEdit(benchmark::State& state) {
    bench->open(bench->folder() / "hostile.ksheet");
    SheetGrid* grid = watched_grid(bench->frame());
    grid->setFocus();
    Frames frames;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grid->select_address("A1");
        settle();
        state.ResumeTiming();
        frames.start();
        const auto took = bench->type_and_commit(QString::number(++n % 9 + 1));
        frames.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    frames.report(state);
}
BENCHMARK(BM_HostileSheetEdit)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The suite's look: its style sheet decides how cells and headers paint.
    configure_suite_styles(app);
    benchmark::Initialize(&argc, argv);
    Bench instance;
    bench = &instance;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench = nullptr;
    return 0;
}

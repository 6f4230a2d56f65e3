// The Draw view with a 20,000-shape drawing, driven by real mouse events on
// an offscreen window and timed until the event queue is idle (painting
// included): open to first paint, each step of a 200-step drag, the release
// with its snapshot hand-over, and click-select. Reports median and worst.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/recent_files.h"
#include "draw/model/drawing.h"
#include "draw/view/draw_frame.h"
#include "platform/platform.h"
#include "ui/messages.h"
#include "ui/styles.h"
#include "mixed_drawing.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::draw;
using kestrova::draw::bench::mixed_drawing;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The user-interface thread's own processor time: on a shared machine the
// wall time also counts waits for a core.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One timed sample: wall and thread processor time.
struct Sample {
    Clock::time_point wall = Clock::now();
    double cpu = thread_cpu_ms();
    void end(std::vector<double>& walls, std::vector<double>& cpus) const {
        walls.push_back(ms(Clock::now() - wall));
        cpus.push_back(thread_cpu_ms() - cpu);
    }
};

void idle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

struct Fixture {
    fs::path profile;
    fs::path file;
    RecentFiles* recent = nullptr;
    DrawFrame* frame = nullptr;

    Fixture() {
        profile = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-draw-");
        set_data_root_override(profile);
        file = profile / "big.kdraw";
        write_drawing(file, mixed_drawing(static_cast<int>(MAX_SHAPES)));
        recent = new RecentFiles();
        ModuleViewInputs inputs;
        inputs.recent = recent;
        frame = new DrawFrame(inputs, nullptr);
        frame->resize(1400, 900);
        frame->show();
        idle();
    }
    ~Fixture() {
        delete frame;
        delete recent;
        std::error_code ignored;
        fs::remove_all(profile, ignored);
    }
    QWidget* viewport() const { return frame->canvas()->viewport(); }
    QPoint at(double x, double y) const {
        return frame->canvas()->mapFromScene(QPointF(x + PAGE_MARGIN, y + PAGE_MARGIN));
    }
    void move(const QPoint& point) {
        QMouseEvent event(QEvent::MouseMove, QPointF(point), viewport()->mapToGlobal(QPointF(point)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &event);
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

void report(benchmark::State& state, const std::string& name, std::vector<double> walls, std::vector<double> cpus) {
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    state.counters[name + "_median_ms"] = walls[walls.size() / 2];
    state.counters[name + "_worst_ms"] = walls.back();
    state.counters[name + "_cpu_median_ms"] = cpus[cpus.size() / 2];
    state.counters[name + "_cpu_worst_ms"] = cpus.back();
}

// From the call to the end of the first paint of the canvas.
void BM_OpenToFirstPaint(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<double> walls, cpus;
    for (auto _ : state) {
        f.frame->new_drawing();
        idle();
        const Sample sample;
        f.frame->open_drawing(f.file);
        f.viewport()->repaint();
        idle();
        sample.end(walls, cpus);
    }
    report(state, "open", walls, cpus);
}
BENCHMARK(BM_OpenToFirstPaint)->Iterations(3)->Unit(benchmark::kMillisecond);

// A shape in the middle of the page dragged over 200 motion steps, then
// released; the view stays dirty so each release hands a snapshot over.
void BM_DragShape(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.frame->drawing().shapes.size() != MAX_SHAPES) f.frame->open_drawing(f.file);
    f.frame->set_tool("select");
    std::vector<double> steps, step_cpus, releases, release_cpus;
    for (auto _ : state) {
        const QPoint from = f.at(600, 380);
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, from);
        idle();
        if (!f.frame->selected_index()) {
            state.SkipWithError("nothing under the pointer");
            return;
        }
        QPoint point = from;
        for (int step = 0; step < 200; ++step) {
            point += QPoint(step < 100 ? 1 : -1, step % 2);
            const Sample sample;
            f.move(point);
            idle();
            sample.end(steps, step_cpus);
        }
        const Sample sample;
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, point);
        idle();
        sample.end(releases, release_cpus);
        f.frame->flush_pending();
    }
    report(state, "step", steps, step_cpus);
    report(state, "release", releases, release_cpus);
}
BENCHMARK(BM_DragShape)->Iterations(5)->Unit(benchmark::kMillisecond);

// Clicks at scattered places on the page with the select tool.
void BM_ClickSelect(benchmark::State& state) {
    Fixture& f = fixture();
    f.frame->set_tool("select");
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(0, 1150);
    std::uniform_real_distribution<double> py(0, 720);
    std::vector<double> walls, cpus;
    for (auto _ : state) {
        const QPoint point = f.at(px(rng), py(rng));
        const Sample sample;
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, point);
        idle();
        sample.end(walls, cpus);
    }
    report(state, "click", walls, cpus);
}
BENCHMARK(BM_ClickSelect)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    configure_suite_styles(app);
    set_message_handler([](MessageKind, QWidget*, const QString&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

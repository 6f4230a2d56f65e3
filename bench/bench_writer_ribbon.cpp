// Writer ribbon and zoom latency: real clicks on the status bar's zoom
// buttons and on the ribbon's tab buttons, and bursts of Ctrl+wheel notches,
// sent to a WriterFrame holding a generated document of 3,000 paragraphs
// with formatting; each input is timed until the event queue is idle.
//
//   bench_writer_ribbon
//
// Spelling and autosave timers are held throughout.

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "document_formats/document_formats.h"
#include "platform/platform.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_ribbon.h"
#include "writer/view/writer_text_area.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrova::writer::WriterFrame;
using kestrova::writer::WriterRibbon;

kestrova::KestrovaDocument generated_document() {
    kestrova::KestrovaDocument document;
    for (int i = 0; i < 3000; ++i) {
        document.text += "Paragraph " + std::to_string(i) +
                         " holds a sentence of ordinary words, long enough to wrap once or twice on the page "
                         "at the larger zoom levels, with a bold word and an italic one.\n";
        const std::string line = std::to_string(i + 1);
        if (i % 3 == 0) document.tags.push_back({"fmt_bold", line + ".0", line + ".9", {}});
        if (i % 5 == 0) document.tags.push_back({"fmt_italic", line + ".12", line + ".30", {}});
        if (i % 50 == 0) document.tags.push_back({"heading_2", line + ".0", line + ".end", {}});
    }
    return document;
}

// Three rounds because handling posted events can post more; anything posted during the third
// round waits for the next call.
void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// view is declared after recent and settings, whose pointers it is given, and the destructor
// resets it first, then clears the data root override and removes the temporary folder.
struct Fixture {
    fs::path profile;
    std::unique_ptr<kestrova::RecentFiles> recent;
    kestrova::AppSettings settings;
    std::unique_ptr<WriterFrame> view;
    // Set by accessible name in the constructor; they stay null when no button matches, and the
    // last match wins when several do.
    QPushButton* zoom_in = nullptr;
    QPushButton* zoom_out = nullptr;

    Fixture() {
        profile = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-bench-");
        kestrova::set_data_root_override(profile);
        recent = std::make_unique<kestrova::RecentFiles>(profile / "recent_files.json");
        kestrova::ModuleViewInputs inputs;
        inputs.recent = recent.get();
        inputs.settings = &settings;
        view = std::make_unique<WriterFrame>(std::move(inputs), nullptr);
        view->resize(1400, 900);
        view->show();
        // Timers are held before the document loads, so no timer-driven work lands inside a timed
        // input.
        view->suspend_timers();
        view->load_document(generated_document(), std::nullopt);
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            if (button->accessibleName() == u"Zoom in") zoom_in = button;
            if (button->accessibleName() == u"Zoom out") zoom_out = button;
        }
        settle();
    }
    ~Fixture() {
        view.reset();
        kestrova::set_data_root_override({});
        std::error_code ignored;
        fs::remove_all(profile, ignored);
    }
};

// Built on first use, before any timed loop; main resets it while the QApplication still exists,
// which a static destructor running after main would not.
std::unique_ptr<Fixture> the_fixture;

Fixture& fixture() {
    if (!the_fixture) the_fixture = std::make_unique<Fixture>();
    return *the_fixture;
}

// Runs `count` inputs, each timed until the queue is idle; reports the
// median and the worst.
template <typename Input>
void timed(benchmark::State& state, int count, Input input) {
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            input(i);
            settle();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        double total = 0;
        for (double t : times) total += t;
        // Mean per input in seconds: 40 inputs totalling 800 ms give 800 / 1000 / 40 = 0.02 s.
        state.SetIterationTime(total / 1000.0 / double(times.size()));
    }
    std::sort(times.begin(), times.end());
    // Index size / 2 takes the upper middle value for an even count: with 40 samples, the 21st
    // smallest.
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
}

void BM_ZoomButtons(benchmark::State& state) {
    Fixture& f = fixture();
    // Reset because the one shared fixture keeps whatever zoom an earlier benchmark left.
    f.view->set_zoom(100);
    settle();
    // Up to 150 and back down again, one click at a time.
    timed(state, 40, [&](int i) { QTest::mouseClick(i % 10 < 5 ? f.zoom_in : f.zoom_out, Qt::LeftButton); });
}
// UseManualTime reports the SetIterationTime figure, not the loop's wall time; with i % 10 < 5 the
// 40 clicks go five in, five out, four times over.
BENCHMARK(BM_ZoomButtons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WheelBurst(benchmark::State& state) {
    Fixture& f = fixture();
    f.view->set_zoom(100);
    settle();
    QWidget* target = f.view->text_area()->viewport();
    // Five notches in one turn of the event loop, away and then back.
    timed(state, 20, [&](int i) {
        for (int notch = 0; notch < 5; ++notch) {
            const QPointF at(40, 40);
            // An angle delta of 120 is one notch in Qt; even i sends +120 five times and odd i
            // -120, so each pair of bursts cancels. sendEvent delivers at once, and settle in
            // timed then runs what the handlers posted.
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, i % 2 == 0 ? 120 : -120),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &event);
        }
    });
}
BENCHMARK(BM_WheelBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TabSwitch(benchmark::State& state) {
    Fixture& f = fixture();
    const QStringList& names = WriterRibbon::tab_names();
    timed(state, 60, [&](int i) {
        // (i + 1) % size starts at the second name and wraps: with four names the clicks would go
        // to 1, 2, 3, 0, 1 and so on.
        QTest::mouseClick(f.view->ribbon()->tab_button(names[(i + 1) % names.size()]), Qt::LeftButton);
    });
}
BENCHMARK(BM_TabSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Set before the QApplication is built, since the platform plugin is chosen then; an existing
    // setting is kept.
    if (!kestrova::platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already removed the Qt options it recognises from argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    the_fixture.reset();
    return 0;
}

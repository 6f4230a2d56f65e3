// Writer file workflows through the view: opening a large DOCX until its
// counts show, and saving it as .kdoc, each timed until the event queue is
// idle. The document is the corpus's docs/big.lo.docx (3,000 paragraphs):
//
//   KESTROVA_WRITER_BENCH_DOCX=/work/corpus/corpus/docs/big.lo.docx bench_writer_files
//
// Live spelling is off (its own benchmark times it), so only the workflow
// is measured; median, worst and this thread's processor time are reported.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "writer/files/writer_open.h"
#include "writer/view/writer_frame.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrova::writer::WriterFrame;

// Three rounds of posted-event delivery and queue processing, so follow-up events such as repaints
// finish before a timing ends.
void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread's processor time. Time that other threads
// or programs run is left out.
double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

// One Writer view shared by both benchmarks. It has a private profile folder, its own recent-files
// list, settings with live spelling off, and handlers that stand in for message and save dialogs.
struct Fixture {
    fs::path profile;
    fs::path source;
    std::unique_ptr<kestrova::RecentFiles> recent;
    kestrova::AppSettings settings;
    std::unique_ptr<WriterFrame> view;
    // The path the save handler returns as if a user had picked it. It is set before each save_as.
    QString save_answer;
    // Counts every message the view tried to show. It is reported as the failures counter.
    int failures = 0;

    Fixture() {
        const char* docx = std::getenv("KESTROVA_WRITER_BENCH_DOCX");
        // The source document comes only from the environment, and without it construction throws.
        if (!docx) throw std::runtime_error("set KESTROVA_WRITER_BENCH_DOCX to the corpus's docs/big.lo.docx");
        source = docx;
        profile = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-bench-");
        // Redirects the profile data root into the temporary folder, so runs do not touch a real
        // profile.
        kestrova::set_data_root_override(profile / "profile");
        fs::create_directories(profile / "profile");
        recent = std::make_unique<kestrova::RecentFiles>(profile / "profile" / "recent_files.json");
        settings.live_spellcheck = false;
        // Any message box would be a failed run; it is counted, not shown.
        kestrova::set_message_handler([this](kestrova::MessageKind, QWidget*, const QString&, const QString& text) {
            ++failures;
            std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        });
        // Every save dialog is answered at once with the current save_answer.
        kestrova::set_save_file_handler([this](QWidget*, const kestrova::FileRequest&) { return std::optional(save_answer); });
        kestrova::ModuleViewInputs inputs;
        inputs.recent = recent.get();
        inputs.settings = &settings;
        // The view holds pointers to recent and settings, so those members must outlive it.
        view = std::make_unique<WriterFrame>(std::move(inputs), nullptr);
        view->resize(1400, 900);
        view->show();
        settle();
    }
    ~Fixture() {
        // The view is destroyed first, while the handlers, the data root and the folder it may
        // still use are all in place.
        view.reset();
        kestrova::set_message_handler({});
        kestrova::set_save_file_handler({});
        kestrova::set_data_root_override({});
        std::error_code ignored;
        fs::remove_all(profile, ignored);
    }
};

// Created lazily on first use inside a benchmark, after QApplication exists. It is reset in main
// before the application object is destroyed.
std::unique_ptr<Fixture> the_fixture;

Fixture& fixture() {
    if (!the_fixture) the_fixture = std::make_unique<Fixture>();
    return *the_fixture;
}

// The median is element size/2 of each sorted copy. With 15 iterations that is index 7.
void report(benchmark::State& state, std::vector<double> times, std::vector<double> cpu) {
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_worst_ms"] = cpu.back();
}

void BM_OpenBigDocx(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<double> times;
    std::vector<double> cpu;
    for (auto _ : state) {
        // A blank document before each open, so every open starts from the same state.
        f.view->new_document(false);
        settle();
        // Timing starts only after the reset's events have settled, so they are not counted.
        const double cpu_start = cpu_ms();
        const auto start = Clock::now();
        // A failed open marks the benchmark as failed, but the round's timing is still recorded.
        if (!f.view->open_document(f.source)) state.SkipWithError("open failed");
        settle();
        const auto end = Clock::now();
        cpu.push_back(cpu_ms() - cpu_start);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Counts that still start with "0 words" mean the opened document's counts never showed.
        if (f.view->counts_text().startsWith(QStringLiteral("0 words"))) state.SkipWithError("no counts shown");
    }
    report(state, times, cpu);
    state.counters["failures"] = f.failures;
    // Of which the package check and the DOCX reader alone, without the view.
    const double read_start = cpu_ms();
    // After the timed loop, the file read alone is measured in processor time, without the view.
    const kestrova::writer::WriterReadResult read = kestrova::writer::read_writer_file(f.source);
    state.counters["read_cpu_ms"] = cpu_ms() - read_start;
    // And the editor's load of the read document.
    f.view->new_document(false);
    settle();
    const double load_start = cpu_ms();
    // Loads the document just read into a fresh view, timing only the editor's part of an open.
    f.view->load_document(read.document, f.source);
    settle();
    state.counters["load_cpu_ms"] = cpu_ms() - load_start;
    // The label shows the final counts text, for example the word count of the big document.
    state.SetLabel(f.view->counts_text().toStdString());
}
BENCHMARK(BM_OpenBigDocx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_SaveAsKdoc(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<double> times;
    std::vector<double> cpu;
    int n = 0;
    for (auto _ : state) {
        // Each round from the freshly opened import, to a new file.
        f.view->open_document(f.source);
        settle();
        // n gives each round a new file name (big-0.kdoc, big-1.kdoc, …), so no save overwrites an
        // existing file.
        f.save_answer = QString::fromStdString((f.profile / ("big-" + std::to_string(n++) + ".kdoc")).string());
        const double cpu_start = cpu_ms();
        const auto start = Clock::now();
        // save_as asks the save handler for a path and gets save_answer back.
        if (!f.view->save_as()) state.SkipWithError("save failed");
        settle();
        const auto end = Clock::now();
        cpu.push_back(cpu_ms() - cpu_start);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    report(state, times, cpu);
    state.counters["failures"] = f.failures;
    // Reports the size of the first saved file.
    state.counters["kdoc_bytes"] = double(fs::file_size(f.profile / "big-0.kdoc"));
}
BENCHMARK(BM_SaveAsKdoc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

// Defaults to the offscreen platform unless QT_QPA_PLATFORM is already set, so the benchmark runs
// without a display.
int main(int argc, char** argv) {
    if (!kestrova::platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fixture owns a widget, so it is destroyed here before the QApplication goes out of
    // scope.
    the_fixture.reset();
    return 0;
}

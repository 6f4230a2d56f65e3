// Writer view latency: keystrokes sent as real key events to a WriterFrame
// holding a large tagged document with tens of thousands of spelling marks,
// each timed until the event queue is idle and the repaint is done; and the
// time of load_document.
//
//   KESTROVA_WRITER_BENCH_DOC=big.kdoc bench_writer_view
//
// big.kdoc is the corpus's docs/big.lo.docx made native by kestrova-convert
// (3,000 paragraphs); the benchmark adds about 20,000 generated ranges over
// 50 tag names. Spelling and autosave timers are held throughout.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "document_formats/document_formats.h"
#include "platform/platform.h"
#include "writer/model/text_model.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_text_area.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrova::KestrovaDocument;
using kestrova::TagRange;
using kestrova::writer::WriterFrame;

// Fixed names for character formats, paragraph layout and fonts, then colour, highlight and size
// names built from lists: 20 + 8 + 6 + 16.
std::vector<std::string> tag_names() {
    std::vector<std::string> names = {"fmt_bold",      "fmt_italic",          "fmt_underline",      "fmt_strike",
                                      "fmt_subscript", "fmt_superscript",     "align_center",       "align_right",
                                      "align_justify", "heading_2",           "heading_3",          "paragraph_before_10",
                                      "paragraph_after_10", "indent_40",      "line_spacing_1_5",   "line_spacing_2_0",
                                      "font_DejaVu_Serif", "font_DejaVu_Sans_Mono", "font_Georgia", "font_Arial"};
    for (const char* colour : {"c9233f", "1f6feb", "2da44e", "8250df", "bf8700", "0a3069", "6e7781", "cf222e"})
        names.push_back(std::string("color_") + colour);
    for (const char* colour : {"fff08a", "ffd8b5", "c8f7c5", "d0e7ff", "f5d0fe", "e6e6e6"})
        names.push_back(std::string("highlight_") + colour);
    for (int size : {8, 9, 10, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 60, 72, 96})
        names.push_back("size_" + std::to_string(size));
    return names;  // 50 names
}

// About `count` ranges over the document's lines, fixed seed.
void add_generated_ranges(KestrovaDocument& document, int count) {
    // Each pass pushes exactly one range, so the call adds count ranges to those already loaded.
    const QString text = QString::fromStdString(document.text);
    const kestrova::writer::LineIndex lines(text);
    const std::vector<std::string> names = tag_names();
    // A fixed seed and a fixed order of draws (line, name, then start and length for character
    // ranges) give the same ranges on every run over the same document.
    std::mt19937 random(22);
    for (int i = 0; i < count; ++i) {
        const int line = int(random() % unsigned(lines.line_count()));
        const int length = lines.line_end(line) - lines.line_start(line);
        const std::string& name = names[random() % names.size()];
        const std::string number = std::to_string(line + 1);
        // rfind(prefix, 0) == 0 is a prefix test; paragraph-level names and empty lines get a
        // whole-line range from N.0 to N.end.
        if (name.rfind("align_", 0) == 0 || name.rfind("paragraph_", 0) == 0 || name.rfind("indent_", 0) == 0 ||
            name.rfind("heading_", 0) == 0 || name.rfind("line_spacing_", 0) == 0 || length == 0) {
            document.tags.push_back({name, number + ".0", number + ".end", {}});
            continue;
        }
        const int start = int(random() % unsigned(length));
        // A range spans 1 to 40 characters, clipped at the line end: with length 30, start 25 and
        // a draw of 10, end is min(30, 36) = 30.
        const int end = std::min(length, start + 1 + int(random() % 40));
        document.tags.push_back({name, number + "." + std::to_string(start), number + "." + std::to_string(end), {}});
    }
}

// Every third word as a spelling mark: tens of thousands of them.
std::vector<std::pair<int, int>> spelling_marks(const QString& text) {
    // Words are maximal runs of letters by QChar::isLetter, so digits and punctuation split them;
    // each mark is a word's first index and the index past its last letter. For "Ab cd, ef gh" the
    // marks are (0, 2) and (10, 12).
    std::vector<std::pair<int, int>> marks;
    int word = 0;
    for (int i = 0; i < text.size();) {
        if (!text[i].isLetter()) {
            ++i;
            continue;
        }
        int j = i;
        while (j < text.size() && text[j].isLetter()) ++j;
        if (word++ % 3 == 0) marks.emplace_back(i, j);
        i = j;
    }
    return marks;
}

void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Asking for the last block's bounding rectangle makes the layout reach the end of the document,
// so later timings exclude laying out blocks not yet reached.
void lay_out_fully(WriterFrame& view) {
    QTextDocument* document = view.document();
    (void)document->documentLayout()->blockBoundingRect(document->lastBlock());
    settle();
}

struct Fixture {
    fs::path profile;
    std::unique_ptr<kestrova::RecentFiles> recent;
    kestrova::AppSettings settings;
    std::unique_ptr<WriterFrame> view;
    // Kept so BM_LoadDocument reloads exactly the same data, generated ranges included.
    KestrovaDocument document;
    std::size_t mark_count = 0;

    Fixture() {
        const char* source = std::getenv("KESTROVA_WRITER_BENCH_DOC");
        if (!source) throw std::runtime_error("set KESTROVA_WRITER_BENCH_DOC to the tagged .kdoc");
        profile = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-bench-");
        kestrova::set_data_root_override(profile);
        recent = std::make_unique<kestrova::RecentFiles>(profile / "recent_files.json");
        document = kestrova::load_native(source);
        // Ranges are added before the load, so the view and every reload carry them.
        add_generated_ranges(document, 20000);
        kestrova::ModuleViewInputs inputs;
        inputs.recent = recent.get();
        inputs.settings = &settings;
        view = std::make_unique<WriterFrame>(std::move(inputs), nullptr);
        view->resize(1400, 900);
        view->show();
        view->suspend_timers();
        view->load_document(document, std::nullopt);
        // Computed from the view's own plain text after loading, so the indices refer to the text
        // the view holds.
        const auto marks = spelling_marks(view->plain_text());
        mark_count = marks.size();
        view->set_marks("spell_error", marks);
        lay_out_fully(*view);
    }
    ~Fixture() {
        view.reset();
        kestrova::set_data_root_override({});
        std::error_code ignored;
        fs::remove_all(profile, ignored);
    }
};

// Built by whichever benchmark runs first, before its timed loop, and shared by all four; main
// releases it before the QApplication goes away.
std::unique_ptr<Fixture> the_fixture;

Fixture& fixture() {
    if (!the_fixture) the_fixture = std::make_unique<Fixture>();
    return *the_fixture;
}

// This thread's processor time: on a shared machine the wall clock also
// counts other processes' turns.
double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // tv_sec 2 and tv_nsec 500,000,000 give 2,000 + 500 = 2,500 ms; only the calling thread's time
    // counts.
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

void BM_LoadDocument(benchmark::State& state) {
    Fixture& f = fixture();
    double layout_total = 0;
    double cpu_total = 0;
    for (auto _ : state) {
        // Only load_document falls inside the manual time and the processor figure; the full
        // layout after it is measured from loaded into layout_ms.
        const double cpu_start = cpu_ms();
        const auto start = Clock::now();
        f.view->load_document(f.document, std::nullopt);
        const auto loaded = Clock::now();
        cpu_total += cpu_ms() - cpu_start;
        lay_out_fully(*f.view);
        layout_total += std::chrono::duration<double, std::milli>(Clock::now() - loaded).count();
        state.SetIterationTime(std::chrono::duration<double>(loaded - start).count());
    }
    // Per-iteration means over the five runs; ranges counts every tag, the 20,000 generated ones
    // and those loaded.
    state.counters["ranges"] = double(f.document.tags.size());
    state.counters["layout_ms"] = layout_total / double(state.iterations());
    state.counters["cpu_ms"] = cpu_total / double(state.iterations());
    // Put the marks back for the keystroke runs.
    f.view->set_marks("spell_error", spelling_marks(f.view->plain_text()));
    lay_out_fully(*f.view);
}
BENCHMARK(BM_LoadDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// 500 keystrokes at one place: a letter, then Backspace, and so on.
void keystrokes(benchmark::State& state, double where) {
    Fixture& f = fixture();
    // characterCount includes the document's closing paragraph separator, hence the minus one.
    const int length = f.view->document()->characterCount() - 1;
    // where at or above 1.0 means the end of the text; below it, the start of the block holding
    // that fraction, e.g. the paragraph holding index 50,000 when length is 100,000 and where is
    // 0.5.
    const int at = where >= 1.0 ? length : f.view->document()->findBlock(int(length * where)).position();
    f.view->goto_index(at);
    settle();
    std::vector<double> times;
    std::vector<double> cpu;
    times.reserve(500);
    for (auto _ : state) {
        times.clear();
        cpu.clear();
        for (int i = 0; i < 500; ++i) {
            const double cpu_start = cpu_ms();
            const auto start = Clock::now();
            // Even steps type K and odd steps delete it, so after the 250 pairs the text is as it
            // was.
            if (i % 2 == 0)
                QTest::keyClick(f.view->text_area(), Qt::Key_K);
            else
                QTest::keyClick(f.view->text_area(), Qt::Key_Backspace);
            settle();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // Both clocks run from before the key event to after settle, so they include whatever
            // the keystroke posted.
            cpu.push_back(cpu_ms() - cpu_start);
        }
        double total = 0;
        for (double t : times) total += t;
        // Mean per keystroke in seconds: 500 keystrokes totalling 1,000 ms report 0.002 s.
        state.SetIterationTime(total / 1000.0 / double(times.size()));
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_worst_ms"] = cpu.back();
    // The count set when the fixture was built.
    state.counters["marks"] = double(f.mark_count);
}
// Position 0, the start of the middle paragraph and the end of the text, each one pass of 500
// keystrokes.
BENCHMARK_CAPTURE(keystrokes, start, 0.0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(keystrokes, middle, 0.5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(keystrokes, end, 1.0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Headless unless a platform is already chosen; set before QApplication, which picks the
    // plugin when constructed.
    if (!kestrova::platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Released while QApplication still exists, before it is destroyed at the end of main.
    the_fixture.reset();
    return 0;
}

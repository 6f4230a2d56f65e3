// Notes with a large profile: 10,000 notes of about 1 KB (about 12 MiB of
// notes.json), the note in the editor 5 KB. Start-up of the suite to its
// first paint (beside the empty profile's), a keystroke in the editor with
// the preview on, a search keystroke, and the save itself. Input goes in as
// real key events; each is timed until the event queue is idle, and the
// counters give the median and worst in milliseconds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/kestrova_app.h"
#include "app/module_views.h"
#include "core/profile.h"
#include "notes/model/notes_store.h"
#include "notes/view/notes_frame.h"
#include "platform/platform.h"
#include "ui/messages.h"
#include "ui/styles.h"

namespace {

namespace fs = std::filesystem;
using kestrova::notes::Note;
using kestrova::notes::NotesFrame;

constexpr int NOTE_COUNT = 10000;

std::string words(std::mt19937& random, std::size_t bytes) {
    static const char* const WORDS[] = {"local",  "notes",   "Markdown", "plan",   "review", "budget", "meeting",
                                        "launch", "draft",   "ideas",    "follow", "up",     "with",   "the",
                                        "team",   "quarter", "numbers",  "search", "pinned", "travel"};
    std::string text;
    std::size_t line = 0;
    while (text.size() < bytes) {
        const char* word = WORDS[random() % std::size(WORDS)];
        text += word;
        line += std::char_traits<char>::length(word) + 1;
        if (line > 70) {
            text += random() % 4 == 0 ? "\n- " : "\n";
            line = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

// A profile folder holding the large collection; removed at exit.
struct Profiles {
    fs::path large;
    fs::path empty;
    Profiles() {
        const fs::path root = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-bench-notes-");
        large = root / "large";
        empty = root / "empty";
        fs::create_directories(large);
        fs::create_directories(empty);
        std::mt19937 random(7);
        std::vector<Note> notes;
        notes.reserve(NOTE_COUNT);
        for (int i = 0; i < NOTE_COUNT; ++i) {
            Note note = Note::create("Note " + std::to_string(i) + " " + words(random, 20));
            note.body = "# Heading " + std::to_string(i) + "\n\n" + words(random, i == 0 ? 5000 : 900);
            note.notebook = i % 3 == 0 ? "Work" : "Home";
            note.tags = "tag" + std::to_string(i % 17) + " review";
            note.pinned = i % 50 == 0;
            note.updated_at = "2026-01-" + std::to_string(10 + i % 18) + "T10:00:00";
            notes.push_back(std::move(note));
        }
        kestrova::notes::NotesStore store(large / "notes.json", kestrova::RecoveryStore(large / "Recovery"));
        store.load();
        if (!store.save(notes).written) std::abort();
        std::fprintf(stderr, "notes.json: %.1f MiB\n", static_cast<double>(fs::file_size(large / "notes.json")) / 1048576.0);
    }
    ~Profiles() {
        std::error_code ignored;
        fs::remove_all(large.parent_path(), ignored);
    }
};

Profiles& profiles() {
    static Profiles p;
    return p;
}

void report(benchmark::State& state, std::vector<double> samples_ms) {
    if (samples_ms.empty()) return;
    std::sort(samples_ms.begin(), samples_ms.end());
    state.counters["median_ms"] = samples_ms[samples_ms.size() / 2];
    state.counters["worst_ms"] = samples_ms.back();
}

// Runs the event loop until nothing is left to do now (timers due later
// stay pending).
void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// The shell built with the suite's views over a profile, to its first paint.
void startup(benchmark::State& state, const fs::path& profile) {
    kestrova::set_data_root_override(profile);
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            kestrova::KestrovaApp::Options options;
            options.make_view = kestrova::module_view_factory();
            kestrova::KestrovaApp window(std::move(options));
            FirstPaint probe;
            window.installEventFilter(&probe);
            window.show();
            while (!probe.painted) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            samples.push_back(ms);
            state.SetIterationTime(ms / 1000.0);
            window.hide();
        }
        drain();
    }
    report(state, samples);
    kestrova::set_data_root_override({});
}

void BM_StartupEmptyProfile(benchmark::State& state) {
    // Each start after the first finds the welcome note written by the first.
    startup(state, profiles().empty);
}
void BM_StartupTenThousandNotes(benchmark::State& state) { startup(state, profiles().large); }

// The Notes view on the large collection, its 5 KB note in the editor.
struct LoadedView {
    std::unique_ptr<NotesFrame> view;
    LoadedView() {
        kestrova::set_data_root_override(profiles().large);
        view = std::make_unique<NotesFrame>(kestrova::ModuleViewInputs{}, nullptr, profiles().large / "notes.json");
        view->resize(1400, 860);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) std::abort();
        drain();
    }
    ~LoadedView() {
        view->stop_timers();
        view.reset();
        kestrova::set_data_root_override({});
    }
};

void BM_EditorKeystrokeWithPreview(benchmark::State& state) {
    LoadedView loaded;
    QPlainTextEdit* editor = loaded.view->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    if (loaded.view->editor()->toPlainText().size() < 5000 || !loaded.view->preview_visible()) std::abort();
    const char keys[] = "the quick brown fox ";
    std::vector<double> samples;
    std::vector<double> saves;
    std::size_t k = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(editor, keys[k++ % (sizeof keys - 1)]);
        drain();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // A pause in typing: the delayed save runs between keystrokes, as
        // its timer would after 750 ms, and is timed apart from them.
        if (k % 20 == 0) {
            if (!loaded.view->save_pending()) state.SkipWithError("no save was pending");
            QElapsedTimer save_clock;
            save_clock.start();
            loaded.view->flush_pending();
            saves.push_back(static_cast<double>(save_clock.nsecsElapsed()) / 1e6);
        }
    }
    report(state, samples);
    std::sort(saves.begin(), saves.end());
    if (!saves.empty()) {
        state.counters["save_median_ms"] = saves[saves.size() / 2];
        state.counters["save_worst_ms"] = saves.back();
    }
}

void BM_SearchKeystroke(benchmark::State& state) {
    LoadedView loaded;
    QLineEdit* search = loaded.view->search_field();
    search->setFocus();
    // Typing a word and taking it back again: each key re-lists the notes.
    const char* const word = "review";
    std::vector<double> samples;
    std::size_t step = 0;
    const std::size_t length = std::char_traits<char>::length(word);
    for (auto _ : state) {
        const std::size_t at = step++ % (2 * length);
        QElapsedTimer clock;
        clock.start();
        if (at < length) QTest::keyClick(search, word[at]);
        else QTest::keyClick(search, Qt::Key_Backspace);
        drain();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, samples);
}

void BM_SaveNow(benchmark::State& state) {
    LoadedView loaded;
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!loaded.view->save_notes()) state.SkipWithError("save failed");
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, samples);
}

BENCHMARK(BM_StartupEmptyProfile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartupTenThousandNotes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_EditorKeystrokeWithPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(240);
BENCHMARK(BM_SaveNow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kestrova::configure_suite_styles(app);
    // Nothing may wait for an answer in a benchmark.
    kestrova::set_message_handler([](kestrova::MessageKind, QWidget*, const QString&, const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    benchmark::Initialize(&argc, argv);
    profiles();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

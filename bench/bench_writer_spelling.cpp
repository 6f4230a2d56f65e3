// Writer spelling on the large tagged document: the first full check after
// loading, one keystroke followed by the incremental check (timed together
// until the event queue is idle), and Hunspell's suggestions for 100
// misspelt words of the document. Each figure is given as wall time and as
// this process's processor time.
//
//   KESTROVA_WRITER_BENCH_DOC=big.kdoc bench_writer_spelling
//
// big.kdoc is the corpus's docs/big.lo.docx made native by kestrova-convert;
// its invented words give tens of thousands of misspellings:
//
//   kestrova-convert docs/big.lo.docx big.kdoc

#include <QApplication>
#include <QTest>
#include <QTextCursor>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

#include "core/profile.h"
#include "core/settings.h"
#include "document_formats/document_formats.h"
#include "platform/platform.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_text_area.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this process: the machine may be shared, and waiting
// for a core shows in the wall time only.
double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timer {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_ms();
    std::pair<double, double> elapsed() const { return {ms_since(wall), cpu_ms() - cpu}; }
};

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void report(const char* what, const std::vector<std::pair<double, double>>& samples) {
    std::vector<double> wall, cpu;
    for (const auto& [w, c] : samples) {
        wall.push_back(w);
        cpu.push_back(c);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-40s median %8.3f ms   worst %8.3f ms   processor median %8.3f worst %8.3f ms   (n=%zu)\n", what,
                wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], cpu.back(), wall.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (!kestrova::platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* source = std::getenv("KESTROVA_WRITER_BENCH_DOC");
    if (!source) {
        std::fprintf(stderr, "set KESTROVA_WRITER_BENCH_DOC to the tagged .kdoc\n");
        return 2;
    }
    const fs::path profile = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-bench-");
    kestrova::set_data_root_override(profile);
    {
        kestrova::AppSettings settings;
        kestrova::ModuleViewInputs inputs;
        inputs.settings = &settings;
        kestrova::writer::WriterFrame view(std::move(inputs), nullptr);
        view.resize(1400, 900);
        view.show();
        view.load_document(kestrova::load_native(source), std::nullopt);
        settle();
        std::printf("engine: %s\n", view.spell_service().engine_name().c_str());

        Timer timer;
        const int first = view.run_spellcheck();
        const auto [first_wall, first_cpu] = timer.elapsed();
        std::printf("%-40s %8.1f ms   processor %8.1f ms   (%d misspellings)\n", "first full check after loading",
                    first_wall, first_cpu, first);

        // Keystrokes in the middle of the document, each followed by the check.
        QTextCursor cursor(view.document());
        cursor.setPosition(view.document()->characterCount() / 2);
        view.text_area()->setTextCursor(cursor);
        view.text_area()->setFocus();
        settle();
        std::vector<std::pair<double, double>> keys;
        for (int i = 0; i < 200; ++i) {
            const Timer key;
            QTest::keyClick(view.text_area(), static_cast<Qt::Key>(Qt::Key_A + i % 26));
            view.run_spellcheck();
            settle();
            keys.push_back(key.elapsed());
        }
        report("keystroke + incremental check", keys);

        // Suggestions for 100 different misspelt words of the document.
        std::set<std::string> seen;
        std::vector<std::pair<double, double>> suggest;
        const auto queries = view.spell_service().engine_queries();
        for (const auto& m : view.last_misspellings()) {
            if (suggest.size() == 100 || !seen.insert(m.word).second) continue;
            const Timer word;
            (void)view.spell_service().suggestions(m.word);
            suggest.push_back(word.elapsed());
        }
        if (!suggest.empty()) report("suggestions per misspelt word", suggest);
        std::printf("suggester runs for those words: %llu\n",
                    static_cast<unsigned long long>(view.spell_service().engine_queries() - queries));
    }
    kestrova::set_data_root_override({});
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return 0;
}

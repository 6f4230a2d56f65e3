// Writer spelling on the large tagged document: the first full check after
// loading, one keystroke followed by the incremental check (timed together
// until the event queue is idle), and Hunspell's suggestions for 100
// misspelt words of the document.
//
//   KESTROVA_WRITER_BENCH_DOC=big.kdoc bench_writer_spelling
//
// big.kdoc is the corpus's docs/big.lo.docx made native by kestrova-convert;
// its invented words give tens of thousands of misspellings.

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
#include <vector>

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

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %8.3f ms   worst %8.3f ms   (n=%zu)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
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

        auto start = Clock::now();
        const int first = view.run_spellcheck();
        std::printf("%-52s %8.1f ms   (%d misspellings)\n", "first full check after loading", ms_since(start), first);

        // Keystrokes in the middle of the document, each followed by the check.
        QTextCursor cursor(view.document());
        cursor.setPosition(view.document()->characterCount() / 2);
        view.text_area()->setTextCursor(cursor);
        view.text_area()->setFocus();
        settle();
        std::vector<double> keys;
        for (int i = 0; i < 200; ++i) {
            start = Clock::now();
            QTest::keyClick(view.text_area(), static_cast<Qt::Key>(Qt::Key_A + i % 26));
            view.run_spellcheck();
            settle();
            keys.push_back(ms_since(start));
        }
        report("keystroke + incremental check", keys);

        // Suggestions for 100 different misspelt words of the document.
        std::set<std::string> seen;
        std::vector<double> suggest;
        for (const auto& m : view.last_misspellings()) {
            if (suggest.size() == 100 || !seen.insert(m.word).second) continue;
            start = Clock::now();
            (void)view.spell_service().suggestions(m.word);
            suggest.push_back(ms_since(start));
        }
        if (!suggest.empty()) report("suggestions per misspelt word", suggest);
    }
    kestrova::set_data_root_override({});
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return 0;
}

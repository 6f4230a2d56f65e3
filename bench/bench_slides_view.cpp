// Slides view latency with real input events: a 50-slide deck holding 20
// photo-like pictures of one megapixel, 200 key releases typed into the Body
// of slide 25 (each timed until the event queue is idle, preview repaint and
// snapshot hand-over included), and opening the deck to its first preview,
// cold (empty picture cache) and warm (a second open in the same process).
//
//   bench_slides_view            prints median and worst per measure

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/recovery_store.h"
#include "platform/platform.h"
#include "slides/model/deck_model.h"
#include "slides/model/picture.h"
#include "slides/view/slides_frame.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::slides;

// Gradients with sensor-like noise, as PNG: 1.5 to 3 MB per megapixel.
std::string photo(int width, int height, unsigned seed) {
    // Noise of -24..24 is clamped into 0..255 rather than wrapped. That keeps the gradients
    // continuous at the edges.
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-24, 24);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb(std::clamp(x * 255 / width + noise(random), 0, 255),
                           std::clamp(y * 255 / height + noise(random), 0, 255),
                           std::clamp((x + y) * 127 / (width + height) + 64 + noise(random), 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes the image as PNG into the in-memory buffer.
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Three rounds of delivering posted events and processing the queue. Events queued while handling
// earlier ones, such as a scheduled repaint, also run before a timing stops.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Takes the vector by value, so sorting leaves the caller's copy alone. The median is element
// size/2: with 200 samples that is index 100, the upper of the two middle values.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %8.3f ms   worst %8.3f ms   (n=%zu)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // This private folder holds the deck file and the recovery store, and it is removed at the end
    // of main.
    const fs::path dir = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-slides-");

    DeckModel deck;
    std::vector<SlideModel> slides(50);
    std::uint64_t picture_bytes = 0;
    for (int i = 0; i < 50; ++i) {
        slides[i].title = "Slide " + std::to_string(i + 1);
        slides[i].body = "Point one\nPoint two\nPoint three";
        // Twenty pictures, slide 25 among them.
        if (i % 5 == 0 || i % 5 == 4) {
            // 1155 x 866 = 1,000,230 pixels, about one megapixel.
            const std::string png = photo(1155, 866, static_cast<unsigned>(i));
            // Sums the PNG sizes before normalisation, which gives the figure printed as MB of
            // PNG.
            picture_bytes += png.size();
            const NormalizedImage image = normalize_image_bytes(png);
            slides[i].image_data = image.image_data;
            slides[i].image_media_type = image.media_type;
        }
    }
    deck.set_slides(slides);
    const fs::path file = dir / "bench.kdeck";
    write_deck(file, deck);
    // count_if counts the slides whose image_data is not empty.
    std::printf("deck: 50 slides, %zu pictures, %.1f MB of PNG, file %.1f MB\n",
                static_cast<std::size_t>(std::count_if(slides.begin(), slides.end(),
                                                       [](const SlideModel& s) { return !s.image_data.empty(); })),
                picture_bytes / 1e6, fs::file_size(file) / 1e6);

    // The recovery store lives inside the temporary folder, so removing the folder removes it too.
    SlidesFrame frame(ModuleViewInputs{}, nullptr, RecoveryStore(dir / "recovery"));
    frame.resize(1400, 820);
    frame.show();
    settle();

    std::vector<double> cold, warm;
    // Each round first opens after clearing the cache (cold), then reopens the same file at once
    // (warm). A timing covers open_deck plus a synchronous repaint of the canvas. The settle calls
    // that follow are not timed.
    for (int round = 0; round < 3; ++round) {
        clear_normalization_cache();
        QElapsedTimer timer;
        timer.start();
        frame.open_deck(file);
        frame.canvas()->repaint();
        cold.push_back(timer.nsecsElapsed() / 1e6);
        settle();
        timer.restart();
        frame.open_deck(file);
        frame.canvas()->repaint();
        warm.push_back(timer.nsecsElapsed() / 1e6);
        settle();
    }
    report("open to first preview, cold cache", cold);
    report("open to first preview, warm cache", warm);

    // Row 24 is slide 25, the slide with a picture whose Body is edited.
    frame.slide_list()->setCurrentRow(24);
    frame.body_edit()->setFocus();
    settle();
    std::vector<double> keys;
    QElapsedTimer clock;
    for (int i = 0; i < 200; ++i) {
        clock.restart();
        // Key_A + i % 26 cycles through the letters A to Z, and each click is a press and a
        // release.
        QTest::keyClick(frame.body_edit(), static_cast<Qt::Key>(Qt::Key_A + i % 26));
        settle();
        keys.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("key release in Body of slide 25", keys);
    // Pending work is flushed before the snapshot count is read and the folder is removed.
    frame.flush_pending();
    std::printf("snapshots written: %llu\n", static_cast<unsigned long long>(frame.session().snapshot_writes()));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

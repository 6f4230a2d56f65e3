// Slides: normalising a 12-megapixel photograph (first time and from the
// per-digest cache), and loading a 20-slide deck with pictures.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <random>
#include <string>

#include "data_boundary/json_codec.h"
#include "slides/model/base64.h"
#include "slides/model/deck_model.h"
#include "slides/model/picture.h"

namespace {

using namespace kestrova::slides;

// Smooth gradients with sensor-like noise: compresses like a photograph.
std::string photo(int width, int height, unsigned seed, const char* format = "jpeg") {
    // Each pixel's red follows x, green follows y and blue follows x+y, each plus its own noise in
    // -6..6. The fixed seed makes the same bytes on every run.
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The & 0xFF wraps out-of-range values instead of clamping them. For example, x = 0
            // with noise -3 gives -3 & 0xFF = 253.
            const int r = (x * 255 / width + noise(random)) & 0xFF;
            const int g = (y * 255 / height + noise(random)) & 0xFF;
            // Before noise, blue spans about 64..190: (x+y)*127/(width+height) gives 0..126, and
            // 64 is added to that.
            const int b = ((x + y) * 127 / (width + height) + 64 + noise(random)) & 0xFF;
            line[x] = qRgb(r, g, b);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality 90 applies to the lossy format by default.
    writer.setQuality(90);
    writer.write(image);
    // Copies the encoded bytes out of the QByteArray into a std::string of the same length.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

const std::string& photo_12mp() {
    // 4000 x 3000 is 12,000,000 pixels. It is built once and shared by both normalisation
    // benchmarks.
    static const std::string bytes = photo(4000, 3000, 12);
    return bytes;
}

void BM_NormalizePhoto12MPFirst(benchmark::State& state) {
    const std::string& bytes = photo_12mp();
    for (auto _ : state) {
        // The cache is cleared before every call, so each iteration does the full normalisation
        // rather than finding the earlier result.
        clear_normalization_cache();
        benchmark::DoNotOptimize(normalize_image_bytes(bytes));
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes.size());
    // Records the sizes of the input JPEG and of the normalised PNG side by side after the timed
    // loop.
    state.counters["png_bytes"] = static_cast<double>(normalized_png(bytes)->size());
}
BENCHMARK(BM_NormalizePhoto12MPFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NormalizePhoto12MPCached(benchmark::State& state) {
    const std::string& bytes = photo_12mp();
    // One call before the loop fills the cache, so the loop times only the path that reuses the
    // stored result.
    normalize_image_bytes(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(normalize_image_bytes(bytes));
}
BENCHMARK(BM_NormalizePhoto12MPCached)->Unit(benchmark::kMillisecond);

// 20 slides, each with notes and its own 1600 x 1200 picture, as stored.
const std::string& deck_20() {
    // The lambda runs once, on the first call. Seed i gives each slide a different picture, so no
    // two slides share a cache entry.
    static const std::string text = [] {
        DeckModel deck;
        std::vector<SlideModel> slides(20);
        for (std::size_t i = 0; i < slides.size(); ++i) {
            slides[i].title = "Slide " + std::to_string(i + 1);
            slides[i].body = "Point one\nPoint two\nPoint three";
            slides[i].notes = "Speaker notes for slide " + std::to_string(i + 1);
            // Each slide keeps the normalised picture data and media type, which is the form the
            // deck stores.
            const NormalizedImage image = normalize_image_bytes(photo(1600, 1200, static_cast<unsigned>(i)));
            slides[i].image_data = image.image_data;
            slides[i].image_media_type = image.media_type;
        }
        deck.set_slides(std::move(slides));
        // The deck is serialised to JSON text, and both load benchmarks parse that same text.
        return deck_json(deck);
    }();
    return text;
}

void BM_LoadDeck20PicturesFirst(benchmark::State& state) {
    const std::string& text = deck_20();
    for (auto _ : state) {
        // Clearing the cache makes every load normalise all 20 pictures again.
        clear_normalization_cache();
        // Parses with strict_json_loads, then builds the model with DeckModel::from_dict. Both
        // steps are inside the timed loop.
        benchmark::DoNotOptimize(DeckModel::from_dict(kestrova::strict_json_loads(text)));
    }
    state.counters["deck_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadDeck20PicturesFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadDeck20PicturesCached(benchmark::State& state) {
    const std::string& text = deck_20();
    // A first load outside the loop fills the cache for the pictures in this deck.
    DeckModel::from_dict(kestrova::strict_json_loads(text));
    for (auto _ : state) benchmark::DoNotOptimize(DeckModel::from_dict(kestrova::strict_json_loads(text)));
}
BENCHMARK(BM_LoadDeck20PicturesCached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

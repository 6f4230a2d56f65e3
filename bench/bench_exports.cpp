// Exports whose output is legitimately large, on generated worst cases: the
// time of one export and the peak memory it reached (peak_rss_mb, the
// process's high-water mark reset before each case). Run one case per
// process (--benchmark_filter) for a peak of that case alone.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "draw/files/draw_export.h"
#include "draw/model/drawing.h"
#include "pdf_export/pdf_export.h"
#include "peak_memory.h"

namespace {

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / "kestrova-bench-exports";
    fs::create_directories(folder);
    return folder / name;
}

draw::Shape shape(std::string kind, double x1, double y1, double x2, double y2, std::string fill, std::string outline,
                  std::int64_t width, std::string text = "") {
    draw::Shape s;
    s.kind = std::move(kind);
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    s.fill = std::move(fill);
    s.outline = std::move(outline);
    s.width = width;
    s.text = std::move(text);
    return s;
}

// The largest page with shapes over all of it: a grid of rectangles and
// ellipses, diagonals corner to corner, and text lines down the page.
void BM_DrawingPngExportLargestPage(benchmark::State& state) {
    draw::Drawing drawing;
    drawing.width = draw::MAX_PAGE_SIZE;
    drawing.height = draw::MAX_PAGE_SIZE;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            const double x = i * 500.0 + 20;
            const double y = j * 500.0 + 20;
            drawing.shapes.push_back(shape((i + j) % 2 ? "rectangle" : "ellipse", x, y, x + 430, y + 390,
                                           "#5f8dff", "#283044", 1 + (i * j) % 12));
        }
    }
    drawing.shapes.push_back(shape("line", 0, 0, 20000, 20000, "", "#d94f3d", 9));
    drawing.shapes.push_back(shape("arrow", 20000, 0, 0, 20000, "", "#1f9d55", 5));
    for (int y = 0; y < 20000; y += 400) {
        drawing.shapes.push_back(shape("text", 30, y + 5, 0, 0, "", "#000000", 1, "Row " + std::to_string(y)));
    }
    const fs::path out = scratch("largest.png");
    measure(state, 0, [&] { draw::export_png(drawing, out); });
    state.counters["png_mb"] = static_cast<double>(fs::file_size(out)) / (1024.0 * 1024.0);
    fs::remove(out);
}
BENCHMARK(BM_DrawingPngExportLargestPage)->Unit(benchmark::kMillisecond)->Iterations(1);

// Texts of the longest allowed length, a line each, down the largest page:
// every text crosses every strip.
void BM_DrawingPngExportTallTexts(benchmark::State& state) {
    draw::Drawing drawing;
    drawing.width = draw::MAX_PAGE_SIZE;
    drawing.height = draw::MAX_PAGE_SIZE;
    std::string text;
    while (text.size() + 8 <= draw::MAX_TEXT_LENGTH) text += "line " + std::to_string(text.size() % 97) + "\n";
    for (int i = 0; i < 8; ++i) drawing.shapes.push_back(shape("text", 40 + i * 2400, -500.5 * i, 0, 0, "", "#000000", 1, text));
    const fs::path out = scratch("texts.png");
    measure(state, 8 * text.size(), [&] { draw::export_png(drawing, out); });
    fs::remove(out);
}
BENCHMARK(BM_DrawingPngExportTallTexts)->Unit(benchmark::kMillisecond)->Iterations(1);

// 2 MB of short lines as one document: one paragraph of many line breaks
// and many short paragraphs, the two shapes a plain-text file takes.
void BM_TextToPdfShortLines(benchmark::State& state) {
    const bool paragraphs = state.range(0) == 1;
    KestrovaDocument document;
    document.title = "Lines";
    while (document.text.size() < 2 * 1024 * 1024) {
        document.text += "line " + std::to_string(document.text.size() % 977) + (paragraphs ? "\n\n" : "\n");
    }
    measure(state, document.text.size(), [&] { benchmark::DoNotOptimize(pdf::render_pdf(document)); });
    state.SetLabel(paragraphs ? "paragraphs" : "line breaks");
}
BENCHMARK(BM_TextToPdfShortLines)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Text is laid out with a GUI application's fonts, offscreen.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

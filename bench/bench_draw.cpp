// Draw: loading, SVG text and PNG painting of a 20,000-shape drawing on the
// default page (mixed kinds, 10 to 200 px, short texts).

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <random>
#include <string>

#include "draw/model/drawing.h"
#include "draw/model/png_export.h"
#include "draw/model/svg_export.h"

namespace {

using namespace kestrova::draw;

Drawing mixed_drawing(int count) {
    std::mt19937 rng(20000);
    std::uniform_real_distribution<double> px(0, 1200);
    std::uniform_real_distribution<double> py(0, 760);
    std::uniform_real_distribution<double> size(10, 200);
    std::uniform_int_distribution<int> width(1, 8);
    const char* kinds[] = {"rectangle", "ellipse", "line", "arrow", "text"};
    const char* colors[] = {"#5f8dff", "#f4f1ea", "#283044", "#d94f3d", "#1f9d55", "#f2c94c"};
    Drawing drawing;
    for (int i = 0; i < count; ++i) {
        Shape shape;
        shape.shape_id = "shape-" + std::to_string(i);
        shape.kind = kinds[i % 5];
        shape.x1 = px(rng);
        shape.y1 = py(rng);
        shape.x2 = shape.x1 + size(rng) * (i % 2 ? 1 : -1);
        shape.y2 = shape.y1 + size(rng) * (i % 3 ? 1 : -1);
        shape.fill = colors[i % 6];
        shape.outline = colors[(i + 2) % 6];
        shape.width = width(rng);
        if (shape.kind == "text") {
            shape.fill = "";
            shape.text = "Shape " + std::to_string(i) + " of the benchmark page";
        }
        drawing.shapes.push_back(shape);
    }
    return drawing;
}

const Drawing& drawing() {
    static const Drawing d = mixed_drawing(20000);
    return d;
}

void BM_LoadDrawing(benchmark::State& state) {
    const std::string bytes = encode_drawing(drawing());
    for (auto _ : state) benchmark::DoNotOptimize(load_drawing_bytes(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadDrawing)->Unit(benchmark::kMillisecond);

void BM_ToSvg(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(to_svg(drawing()));
}
BENCHMARK(BM_ToSvg)->Unit(benchmark::kMillisecond);

void BM_RenderImage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(render_drawing(drawing()));
}
BENCHMARK(BM_RenderImage)->Unit(benchmark::kMillisecond);

// One kind at a time (0 rectangle, 1 ellipse, 2 line, 3 arrow, 4 text).
void BM_RenderKind(benchmark::State& state) {
    static const char* kinds[] = {"rectangle", "ellipse", "line", "arrow", "text"};
    Drawing only = drawing();
    std::erase_if(only.shapes, [&](const Shape& shape) { return shape.kind != kinds[state.range(0)]; });
    for (auto _ : state) benchmark::DoNotOptimize(render_drawing(only));
    state.SetLabel(kinds[state.range(0)]);
}
BENCHMARK(BM_RenderKind)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
    const QImage image = render_drawing(drawing());
    for (auto _ : state) benchmark::DoNotOptimize(encode_png(image));
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

}  // namespace

// Text shapes are painted with a GUI application's fonts, offscreen.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

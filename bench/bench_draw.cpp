// Draw: loading, SVG text and PNG painting of a 20,000-shape drawing on the
// default page (mixed kinds, 10 to 200 px, short texts).

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <string>

#include "draw/model/drawing.h"
#include "draw/model/png_export.h"
#include "draw/model/svg_export.h"
#include "mixed_drawing.h"

namespace {

using namespace kestrova::draw;
using kestrova::draw::bench::mixed_drawing;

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

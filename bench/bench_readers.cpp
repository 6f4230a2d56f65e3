// Readers on inputs made to be expensive, each within the documented limits:
// the time of one read and the peak memory it reached (peak_rss_mb, the
// process's high-water mark reset before each case on Linux). Run one case per
// process (--benchmark_filter) for a peak of that case alone.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "ooxml/docx_reader.h"
#include "ooxml/docx_scan.h"
#include "support/packages.h"

namespace {

using namespace kestrova;
using namespace kestrova::testing_zip;

// The resident high-water mark starts again from the current size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Times the reading loop and reports its peak memory.
template <typename Read>
void measure(benchmark::State& state, std::size_t input_bytes, Read&& read) {
    reset_peak();
    for (auto _ : state) read();
    state.counters["input_kb"] = static_cast<double>(input_bytes) / 1024.0;
    state.counters["peak_rss_mb"] = peak_mb();
}

SharedBytes shared(std::string data) { return std::make_shared<const std::string>(std::move(data)); }

const std::string W_NS = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// One paragraph whose start tag holds `count` attributes.
std::string many_attributes_document(int count) {
    std::string tag = "<w:p";
    for (int i = 0; i < count; ++i) tag += " w:a" + std::to_string(i) + "=\"v\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + W_NS + "><w:body>" + tag +
           "><w:r><w:t>text</w:t></w:r></w:p></w:body></w:document>";
}

void BM_DocxScanManyAttributes(benchmark::State& state) {
    const std::string xml = many_attributes_document(60000);
    measure(state, xml.size(), [&] { benchmark::DoNotOptimize(ooxml::docx_detail::scan_body_paragraphs(xml)); });
}
BENCHMARK(BM_DocxScanManyAttributes)->Unit(benchmark::kMillisecond);

void BM_DocxLoadManyAttributes(benchmark::State& state) {
    const std::string zip = build_zip(with(docx_package(), deflated("word/document.xml", many_attributes_document(60000))));
    const SharedBytes bytes = shared(zip);
    measure(state, zip.size(), [&] { benchmark::DoNotOptimize(ooxml::load_docx(bytes)); });
}
BENCHMARK(BM_DocxLoadManyAttributes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

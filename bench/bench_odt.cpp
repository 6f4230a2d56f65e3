// The ODT text fallback on small packages whose content.xml asks for many
// spaces: 20,000 <text:s text:c="67108864"/> elements outside any paragraph
// (about 2 KB once deflated), which must cost no more than reading them, and
// for scale the same number of ordinary space runs inside one paragraph.

#include <benchmark/benchmark.h>

#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "compatibility/odt_text.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;

constexpr int ELEMENTS = 20000;

std::string content_xml(const std::string& body) {
    return "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
           body + "</office:text></office:body></office:document-content>";
}

// A package holding only content.xml, deflated as office programs do.
fs::path write_odt(const fs::path& path, const std::string& content) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "content.xml", source, ZIP_FL_ENC_UTF_8);
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0 ||
        zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

void run(benchmark::State& state, const std::string& body) {
    const fs::path dir = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-odt-");
    const fs::path file = write_odt(dir / "spaces.odt", content_xml(body));
    for (auto _ : state) benchmark::DoNotOptimize(extract_odt_text(file));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
    fs::remove_all(dir);
}

void BM_HugeSpaceRunsOutsideParagraphs(benchmark::State& state) {
    std::string body;
    for (int i = 0; i < ELEMENTS; ++i) body += "<text:s text:c=\"67108864\"/>";
    run(state, body + "<text:p>Kept</text:p>");
}
BENCHMARK(BM_HugeSpaceRunsOutsideParagraphs)->Unit(benchmark::kMillisecond);

void BM_SpaceRunsInAParagraph(benchmark::State& state) {
    std::string body = "<text:p>";
    for (int i = 0; i < ELEMENTS; ++i) body += "word<text:s text:c=\"3\"/>";
    run(state, body + "</text:p>");
}
BENCHMARK(BM_SpaceRunsInAParagraph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

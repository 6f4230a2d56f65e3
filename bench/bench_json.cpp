// Strict JSON parsing and atomic writing of a large profile-like file.
//
// KESTROVA_BENCH_JSON names the input (scripts/bench passes the corpus's
// 30 MiB file); without it a similar document is generated in memory.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;

// Appends one record per pass until the text reaches `target_bytes`, so the result overshoots by
// at most one record plus the closing bracket; records are joined by ",\n" after the first.
std::string synthetic_document(std::size_t target_bytes) {
    // A fixed seed gives the same document on every run, so timings compare across runs.
    std::mt19937 rng(4242);
    const char* cities[] = {"Berlin", "Zürich", "São Paulo", "Kraków", "Tōkyō", "Oslo"};
    std::string text = "[\n";
    for (int i = 0; text.size() < target_bytes; ++i) {
        if (i > 0) text += ",\n";
        text += R"({"id": )" + std::to_string(i) + R"(, "name": "Person )" + std::to_string(rng() % 100000) +
                R"(", "active": )" + (rng() % 10 < 7 ? "true" : "false") +
                R"(, "score": )" + std::to_string(static_cast<int>(rng() % 2000000) - 1000000) + ".25" +
                R"(, "ratio": 0.)" + std::to_string(rng()) + R"(, "tags": ["the", "of", "and"], "address": {"city": ")" +
                cities[rng() % 6] + R"(", "zip": "0)" + std::to_string(rng() % 10000) +
                R"("}, "history": [{"ts": 1700000000, "amount": -12.5, "note": null}]})";
    }
    return text + "\n]\n";
}

const std::string& document() {
    // Built once, on the first call, and shared by all three benchmarks; each calls it before its
    // timed loop, so loading or generating is never timed.
    static const std::string data = [] {
        // Files up to 1 GiB (1u << 30) are accepted here.
        if (const auto path = platform::env("KESTROVA_BENCH_JSON")) return read_bounded(*path, 1u << 30);
        // 30u << 20 is 31,457,280 bytes, the same 30 MiB size the corpus file has.
        return synthetic_document(30u << 20);
    }();
    return data;
}

void BM_StrictParse(benchmark::State& state) {
    const std::string& data = document();
    for (auto _ : state) benchmark::DoNotOptimize(strict_json_load_bytes(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_StrictParse)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
    const json::Value value = strict_json_load_bytes(document());
    for (auto _ : state) benchmark::DoNotOptimize(json_dumps_pretty(value));
    // Throughput is counted against the input document's size, not the length of the pretty text
    // produced.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

void BM_AtomicWriteJson(benchmark::State& state) {
    const json::Value value = strict_json_load_bytes(document());
    const fs::path dir = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-");
    // Every iteration writes to the same path, so each write replaces the file of the one before.
    for (auto _ : state) atomic_write_json(dir / "profile.json", value);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
    fs::remove_all(dir);
}
BENCHMARK(BM_AtomicWriteJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

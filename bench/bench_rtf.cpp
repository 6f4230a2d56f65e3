// rtf_to_plain near the 64 MiB limit: single-byte text, double-byte text in
// raw runs and in hexadecimal escapes, and Unicode escapes.

#include <benchmark/benchmark.h>

#include <string>

#include "rtf_codec/rtf_codec.h"

namespace {

std::string document(const std::string& header, const std::string& paragraph) {
    std::string rtf = header;
    // room keeps a margin of 64 bytes below kestrova::MAX_RTF_BYTES, so the finished document
    // never reaches the limit itself.
    const std::size_t room = kestrova::MAX_RTF_BYTES - 64;
    // The 6 covers the five characters of "\\par\n" plus the closing '}', so after the last
    // paragraph and the brace are added the total is still below room.
    while (rtf.size() + paragraph.size() + 6 < room) {
        rtf += paragraph;
        rtf += "\\par\n";
    }
    // Closes the group that the header's opening brace starts.
    rtf += '}';
    return rtf;
}

void run(benchmark::State& state, const std::string& rtf) {
    // DoNotOptimize keeps each conversion's result alive, so the call cannot be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(kestrova::rtf_to_plain(rtf));
    // Throughput is iterations times the input size, so the report gives bytes of RTF read per
    // second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rtf.size()));
}

void BM_Cp1252Text(benchmark::State& state) {
    // Static, so the document of tens of mebibytes is built once per process and not on every run
    // of the benchmark function.
    static const std::string rtf = document(
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0 ",
        "The caf\xE9 served cr\xE8me br\xFBl\xE9\x65 {\\b with} \\'93quotes\\'94 and a long sentence of prose text.");
    run(state, rtf);
}
BENCHMARK(BM_Cp1252Text)->Unit(benchmark::kMillisecond);

void BM_Cp932RawRuns(benchmark::State& state) {
    static const std::string rtf =
        document("{\\rtf1\\ansi\\ansicpg932 ", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67 "
                                              "\x93\x8C\x8B\x9E\x82\xCC\x93\x56\x8B\x43 {\\b \x82\xA0} text");
    run(state, rtf);
}
BENCHMARK(BM_Cp932RawRuns)->Unit(benchmark::kMillisecond);

void BM_Cp932HexEscapes(benchmark::State& state) {
    static const std::string rtf =
        document("{\\rtf1\\ansi\\ansicpg932 ", "\\'93\\'fa\\'96\\'7b\\'8c\\'ea\\'82\\'cc\\'83\\'65\\'83\\'4c");
    run(state, rtf);
}
BENCHMARK(BM_Cp932HexEscapes)->Unit(benchmark::kMillisecond);

void BM_UnicodeEscapes(benchmark::State& state) {
    static const std::string rtf =
        document("{\\rtf1\\ansi\\uc1 ", "\\u1055?\\u1088?\\u1080?\\u1074?\\u1077?\\u1090? \\u-10179?\\u-8704? ok");
    run(state, rtf);
}
BENCHMARK(BM_UnicodeEscapes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

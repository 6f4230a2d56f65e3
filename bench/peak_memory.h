#pragma once
// Peak resident memory for the readers' and exports' benchmarks: each case
// reports the high-water mark of its own loop, not of the cases before it.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace kestrova::bench {

// The resident high-water mark starts again from the current size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Times the loop and reports its input size and peak memory.
template <typename Run>
void measure(benchmark::State& state, std::size_t input_bytes, Run&& run) {
    reset_peak();
    for (auto _ : state) run();
    state.counters["input_kb"] = static_cast<double>(input_bytes) / 1024.0;
    state.counters["peak_rss_mb"] = peak_mb();
}

}  // namespace kestrova::bench

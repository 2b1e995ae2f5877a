// The input every micro-benchmark reads, and checks shared by the benchmarks.
//
// By default a deterministic text of bench_default_bytes bytes: words drawn
// from a fixed pseudo-vocabulary with a skewed (roughly Zipf-like)
// distribution, with punctuation and line breaks, so that the dictionary
// fills and matches have lengths like those of prose. `--input=FILE` on the
// command line replaces it with a file (e.g. a file of the benchmark corpus).
#pragma once

#include <benchmark/benchmark.h>

#include "bitlex/decode_status.hpp"

#include <cstdint>
#include <vector>

namespace bitlex_bench {

inline constexpr std::uint64_t bench_default_bytes = 1 << 20;

// The input of this run; set up by main before any benchmark runs.
const std::vector<std::uint8_t>& input();

// Marks a benchmark failed when a reader refused its input; true when it did.
inline bool failed(benchmark::State& state, bitlex::decode_status status, const char* what) {
    if (status == bitlex::decode_status::ok) return false;
    state.SkipWithError(what);
    return true;
}

}  // namespace bitlex_bench

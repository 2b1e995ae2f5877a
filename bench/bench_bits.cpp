// Bit output: the encoder's bit writer (bw_put) and the decoders' output
// assembly (bo_put), on synthetic values so that they measure the writing
// alone.
//   bw_put/N      2^20 values of N bits each (N = 0: widths cycling 1..16)
//   bo_put/N      strings of N-3 .. N+3 bits cycling, from a random source,
//                 until 2^20 bytes are written: every alignment occurs
// Bytes processed: the bytes written.
#include <algorithm>
#include <vector>

#include "bench_input.hpp"
#include "core/bit_output.hpp"
#include "core/bit_writer.hpp"

namespace bitlex_bench {
namespace {

using namespace bitlex;

constexpr std::uint32_t value_count = 1 << 20;

void bm_bw_put(benchmark::State& state) {
    const int fixed = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> values(value_count);
    std::vector<int> widths(value_count);
    std::uint64_t bits = 0, x = 0x2545F4914F6CDD1DULL;
    for (std::uint32_t i = 0; i < value_count; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        values[i] = static_cast<std::uint32_t>(x >> 32);
        widths[i] = fixed ? fixed : 1 + static_cast<int>(i % 16);
        bits += static_cast<std::uint64_t>(widths[i]);
    }
    for (auto _ : state) {
        bit_writer w;
        bw_init(w);
        for (std::uint32_t i = 0; i < value_count; ++i) bw_put(w, values[i], widths[i]);
        bw_finish(w);
        benchmark::DoNotOptimize(w.data);
        bw_release(w);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (bits / 8)));
}

void bm_bo_put(benchmark::State& state) {
    const std::uint32_t mean = static_cast<std::uint32_t>(state.range(0));
    constexpr std::uint64_t out_bytes = 1 << 20;
    std::vector<std::uint8_t> source(4096 + 256);
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (auto& b : source) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        b = static_cast<std::uint8_t>(x >> 56);
    }
    // Strings as a decoder holds them: zero past their length.
    std::vector<std::vector<std::uint8_t>> strings;
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t k = 0; k < 7; ++k) {
        std::uint32_t len = mean + k - 3;
        std::vector<std::uint8_t> s(source.begin() + k * 512,
                                    source.begin() + k * 512 + 8 * ((len + 63) / 64) + 8);
        s[len / 8] &= static_cast<std::uint8_t>(0xFF00u >> (len & 7));
        for (std::size_t i = len / 8 + 1; i < s.size(); ++i) s[i] = 0;
        strings.push_back(std::move(s));
        lengths.push_back(len);
    }
    std::vector<std::uint8_t> out(out_bytes + 256);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        bit_output o{out.data(), 0};
        std::uint32_t k = 0;
        while (o.bitpos < 8 * out_bytes) {
            bo_put(o, strings[k].data(), lengths[k]);
            k = k == 6 ? 0 : k + 1;
        }
        benchmark::DoNotOptimize(bo_finish(o));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out_bytes));
}

BENCHMARK(bm_bw_put)->Name("bw_put")->Arg(0)->Arg(8)->Arg(13)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_bo_put)->Name("bo_put")->Arg(8)->Arg(24)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bitlex_bench

// Whole stages with the default options: the token encoder, the container
// writers and readers (Huffman, rANS, legacy) and the token decoder. Each
// iteration codes the whole input; bytes processed: the input.
#include <cstring>

#include "bench_input.hpp"
#include "core/coding_options.hpp"
#include "entropy/ans_container.hpp"
#include "entropy/huff_container.hpp"
#include "legacy/legacy_codec.hpp"
#include "library/coders.hpp"
#include "tokens/token_decoder.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex_bench {
namespace {

using namespace bitlex;

// Called after the timing loop, once the iteration count is final. Readers too are rated by the
// uncompressed size rather than the container's, so the figures of a writer and its reader compare
// directly.
void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}

// Every benchmark codes with the command line's defaults.
template <round_profile P>
codec_params<P> default_params() {
    return check_options<P>(coding_options{}).params;
}

template <round_profile P>
void bm_encode_tokens(benchmark::State& state) {
    const auto& in = input();
    const codec_params<P> params = default_params<P>();
    // The token run is built and destroyed inside the loop, so that cost is part of the time.
    // DoNotOptimize on the token pointer keeps the encoding from being dropped as unused.
    for (auto _ : state) {
        const token_run<P> run = encode_tokens<P>(in.data(), in.size(), params);
        benchmark::DoNotOptimize(run.token_data());
    }
    set_bytes(state);
}

// A container writer and its reader, by entropy stage.
template <round_profile P, entropy_stage S>
written_container<P> compress(const std::vector<std::uint8_t>& in) {
    // The parameters are made anew on each call, so bm_compress times that step as well.
    return write_stage<P>(S, in.data(), in.size(), default_params<P>(), nullptr);
}

template <round_profile P, entropy_stage S>
decoded decompress(const std::uint8_t* data, std::uint64_t len) {
    // The reader follows from S at compile time, without a look at the container's magic, so S
    // must be the stage that wrote the data. Any stage but huff and ans takes the legacy branch.
    if constexpr (S == entropy_stage::huff)
        return decompress_huff_mem<P>(data, len);
    else if constexpr (S == entropy_stage::ans)
        return decompress_ans_mem<P>(data, len);
    else
        return decompress_mem<P>(data, len);
}

template <round_profile P, entropy_stage S>
void bm_compress(benchmark::State& state) {
    for (auto _ : state) {
        const written_container<P> w = compress<P, S>(input());
        benchmark::DoNotOptimize(w.data());
    }
    set_bytes(state);
}

template <round_profile P, entropy_stage S>
void bm_decompress(benchmark::State& state) {
    const auto& in = input();
    // Packed once, before the loop, so that only reading is timed.
    const written_container<P> packed = compress<P, S>(in);
    for (auto _ : state) {
        const decoded out = decompress<P, S>(packed.data(), packed.len);
        // SkipWithError does not leave the loop by itself, hence the break here and after the
        // comparison.
        if (failed(state, out.status, "decompression failed")) break;
        // This comparison runs in each iteration and counts towards the time. The lengths are
        // tested first, so memcmp cannot run past a shorter output.
        if (out.len != in.size() || std::memcmp(out.data(), in.data(), in.size()) != 0) {
            state.SkipWithError("round trip differs");
            break;
        }
    }
    set_bytes(state);
}

// The token decoder alone, on tokens held in memory (no entropy stage).
template <round_profile P>
void bm_decompress_tokens(benchmark::State& state) {
    const auto& in = input();
    const codec_params<P> params = default_params<P>();
    const token_run<P> run = encode_tokens<P>(in.data(), in.size(), params);
    for (auto _ : state) {
        // The length goes in as bits: the 1048576 bytes of the default text give 8388608. The
        // params must be those the tokens were encoded with. Only the status is checked here; the
        // bytes are not compared.
        const decoded out = decompress_tokens<P>(run.token_data(), run.token_count, in.size() * 8,
                                                 params, nullptr, 0)
                                .output;
        if (failed(state, out.status, "decompress_tokens failed")) break;
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state);
}

#define BITLEX_BENCH(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)

BITLEX_BENCH(bm_encode_tokens<profile_r4>, "encode_tokens/r4");
BITLEX_BENCH(bm_encode_tokens<profile_r4f>, "encode_tokens/r4f");
// The inner parentheses keep the comma between the template arguments from splitting them into two
// macro arguments.
BITLEX_BENCH((bm_compress<profile_r4, entropy_stage::huff>), "compress_huff_mem/r4");
BITLEX_BENCH((bm_compress<profile_r4f, entropy_stage::huff>), "compress_huff_mem/r4f");
BITLEX_BENCH((bm_compress<profile_r4, entropy_stage::ans>), "compress_ans_mem/r4");
BITLEX_BENCH((bm_compress<profile_r4, entropy_stage::legacy>), "compress_mem/r4");
BITLEX_BENCH(bm_decompress_tokens<profile_r4>, "decompress_tokens/r4");
BITLEX_BENCH((bm_decompress<profile_r4, entropy_stage::huff>), "decompress_huff_mem/r4");
BITLEX_BENCH((bm_decompress<profile_r4f, entropy_stage::huff>), "decompress_huff_mem/r4f");
BITLEX_BENCH((bm_decompress<profile_r4, entropy_stage::ans>), "decompress_ans_mem/r4");
BITLEX_BENCH((bm_decompress<profile_r4, entropy_stage::legacy>), "decompress_mem/r4");

}  // namespace
}  // namespace bitlex_bench

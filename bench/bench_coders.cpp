// Whole stages with the default options: the token encoder, the container
// writers and readers (Huffman, rANS, legacy) and the token decoder. Each
// iteration codes the whole input; bytes processed: the input.
#include <cstring>

#include "bench_input.hpp"
#include "core/dict.hpp"
#include "entropy/ans_container.hpp"
#include "entropy/huff_container.hpp"
#include "legacy/legacy_codec.hpp"
#include "tokens/token_decoder.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex_bench {
namespace {

using namespace bitlex;

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}

template <round_profile P>
void bm_encode_tokens(benchmark::State& state) {
    const auto& in = input();
    codec_params<P> params;
    for (auto _ : state) {
        token* tokens = nullptr;
        std::uint64_t count = 0;
        if (failed(state,
                   encode_tokens<P>(in.data(), in.size(), params, &tokens, &count, nullptr, nullptr,
                                    nullptr, nullptr),
                   "encode_tokens failed"))
            return;
        benchmark::DoNotOptimize(tokens);
        release(tokens);
    }
    set_bytes(state);
}

// A container writer and its reader, by entropy stage.
enum class stage { huff, ans, legacy };

template <round_profile P, stage S>
int compress(const std::vector<std::uint8_t>& in, std::uint8_t** out, std::uint64_t* out_len) {
    codec_params<P> p;
    if constexpr (S == stage::huff)
        return compress_huff_mem<P>(in.data(), in.size(), p, out, out_len, nullptr, nullptr,
                                    nullptr, nullptr);
    else if constexpr (S == stage::ans)
        return compress_ans_mem<P>(in.data(), in.size(), p, out, out_len, nullptr, nullptr, nullptr,
                                   nullptr);
    else
        return compress_mem<P>(in.data(), in.size(), p.width, p.lmax, p.comp, p.var, p.reset, out,
                               out_len, nullptr);
}

template <round_profile P, stage S>
decode_status decompress(const std::uint8_t* data, std::uint64_t len, std::uint8_t** out,
                         std::uint64_t* out_len) {
    if constexpr (S == stage::huff)
        return decompress_huff_mem<P>(data, len, out, out_len);
    else if constexpr (S == stage::ans)
        return decompress_ans_mem<P>(data, len, out, out_len);
    else
        return decompress_mem<P>(data, len, out, out_len, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
}

template <round_profile P, stage S>
void bm_compress(benchmark::State& state) {
    for (auto _ : state) {
        std::uint8_t* out = nullptr;
        std::uint64_t out_len = 0;
        if (failed(state, compress<P, S>(input(), &out, &out_len), "compression failed")) return;
        benchmark::DoNotOptimize(out);
        release(out);
    }
    set_bytes(state);
}

template <round_profile P, stage S>
void bm_decompress(benchmark::State& state) {
    const auto& in = input();
    std::uint8_t* packed = nullptr;
    std::uint64_t packed_len = 0;
    if (failed(state, compress<P, S>(in, &packed, &packed_len), "compression failed")) return;
    for (auto _ : state) {
        std::uint8_t* out = nullptr;
        std::uint64_t out_len = 0;
        if (failed(state, decompress<P, S>(packed, packed_len, &out, &out_len),
                   "decompression failed"))
            break;
        if (out_len != in.size() || std::memcmp(out, in.data(), in.size()) != 0) {
            release(out);
            state.SkipWithError("round trip differs");
            break;
        }
        release(out);
    }
    release(packed);
    set_bytes(state);
}

// The token decoder alone, on tokens held in memory (no entropy stage).
template <round_profile P>
void bm_decompress_tokens(benchmark::State& state) {
    const auto& in = input();
    codec_params<P> params;
    token* tokens = nullptr;
    std::uint64_t count = 0;
    if (failed(state,
               encode_tokens<P>(in.data(), in.size(), params, &tokens, &count, nullptr, nullptr,
                                nullptr, nullptr),
               "encode_tokens failed"))
        return;
    stream_settings<P> s;
    s.width = params.width;
    s.lmax = params.lmax;
    s.comp = params.comp;
    s.reset = params.reset;
    for (auto _ : state) {
        std::uint8_t* out = nullptr;
        std::uint64_t out_len = 0;
        if (failed(
                state,
                decompress_tokens<P>(tokens, count, in.size() * 8, s, nullptr, 0, &out, &out_len),
                "decompress_tokens failed"))
            break;
        benchmark::DoNotOptimize(out);
        release(out);
    }
    release(tokens);
    set_bytes(state);
}

#define BITLEX_BENCH(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)

BITLEX_BENCH(bm_encode_tokens<profile_r4>, "encode_tokens/r4");
BITLEX_BENCH(bm_encode_tokens<profile_r4f>, "encode_tokens/r4f");
BITLEX_BENCH((bm_compress<profile_r4, stage::huff>), "compress_huff_mem/r4");
BITLEX_BENCH((bm_compress<profile_r4f, stage::huff>), "compress_huff_mem/r4f");
BITLEX_BENCH((bm_compress<profile_r4, stage::ans>), "compress_ans_mem/r4");
BITLEX_BENCH((bm_compress<profile_r4, stage::legacy>), "compress_mem/r4");
BITLEX_BENCH(bm_decompress_tokens<profile_r4>, "decompress_tokens/r4");
BITLEX_BENCH((bm_decompress<profile_r4, stage::huff>), "decompress_huff_mem/r4");
BITLEX_BENCH((bm_decompress<profile_r4f, stage::huff>), "decompress_huff_mem/r4f");
BITLEX_BENCH((bm_decompress<profile_r4, stage::ans>), "decompress_ans_mem/r4");
BITLEX_BENCH((bm_decompress<profile_r4, stage::legacy>), "decompress_mem/r4");

}  // namespace
}  // namespace bitlex_bench

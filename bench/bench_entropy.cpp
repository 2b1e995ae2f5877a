// The entropy decoders alone, on the token stream of the input: canonical
// Huffman token decoding (huff_decode_tokens) and rANS decoding
// (ans_decode). Tables and the coded stream are built once (the rANS
// decoder's rank tables with each decode, as the container reader builds
// them); each iteration decodes every token. Items processed: tokens.
#include "bench_input.hpp"
#include "core/bit_writer.hpp"
#include "core/coding_options.hpp"
#include "entropy/ans_coder.hpp"
#include "entropy/huffman.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex_bench {
namespace {

using namespace bitlex;

// The tokens both decoders are timed on, with their histogram: freq is indexed by token value and
// drives the Huffman code lengths as well as the scaled rANS frequencies.
struct token_stream {
    std::vector<token> tokens;
    // Written with = because braces would make a vector of one element holding 65536, not 65536
    // zeros.
    std::vector<std::uint32_t> freq = std::vector<std::uint32_t>(65536);
};

// Expects a fresh ts, since the counts are added to freq: tokens 5, 5, 9 leave freq[5] = 2 and
// freq[9] = 1. The tokens are copied because run ends with this function. False means there is
// nothing to decode, and the callers return before their loops.
bool tokens_of_input(token_stream& ts) {
    const auto& in = input();
    const codec_params<profile_r4> params = check_options<profile_r4>(coding_options{}).params;
    const token_run<profile_r4> run = encode_tokens<profile_r4>(in.data(), in.size(), params);
    ts.tokens.assign(run.token_data(), run.token_data() + run.token_count);
    for (token t : ts.tokens) ts.freq[t] += 1;
    return !ts.tokens.empty();
}

void bm_huff_decode_tokens(benchmark::State& state) {
    token_stream ts;
    if (!tokens_of_input(ts)) return;
    std::vector<std::uint8_t> code_len(65536);
    std::vector<std::int32_t> codes(65536), sorted(65536);
    std::uint32_t len_count[huff_max_len + 1], first_code[huff_max_len + 1],
        first_index[huff_max_len + 1];
    std::int32_t distinct = 0;
    // Order matters: the lengths come from the frequencies, then the canonical codes and the
    // decoder's tables from the lengths. The writer below uses codes and code_len, the decoder the
    // other tables, so both must stem from this one call.
    huff_code_lengths(ts.freq.data(), code_len.data(), &distinct);
    huff_canonical(code_len.data(), codes.data(), len_count, first_code, first_index,
                   sorted.data());
    bit_writer w;
    bw_init(w);
    for (token t : ts.tokens) bw_put(w, static_cast<std::uint32_t>(codes[t]), code_len[t]);
    // The stream has to be finished before w.data and w.len are read, and released only after the
    // last decode.
    bw_finish(w);
    std::vector<token> out(ts.tokens.size());
    for (auto _ : state) {
        std::uint64_t bits_used = 0;
        if (failed(state,
                   huff_decode_tokens(len_count, first_code, first_index, sorted.data(), w.data,
                                      w.len, out.data(), out.size(), &bits_used),
                   "huff_decode_tokens failed"))
            break;
        benchmark::ClobberMemory();
    }
    // Compared once, outside the timed loop, so this checks what the last iteration left in out.
    if (out != ts.tokens) state.SkipWithError("decoded tokens differ");
    bw_release(w);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ts.tokens.size()));
}

void bm_ans_decode(benchmark::State& state) {
    token_stream ts;
    if (!tokens_of_input(ts)) return;
    const std::uint64_t n = ts.tokens.size();
    std::vector<std::uint32_t> scaled(65536), cum(65537);
    ans_scale_freqs(ts.freq.data(), n, scaled.data());
    ans_cum_freq(scaled.data(), cum.data());
    // Three bytes of room per token and 16 spare: 1000 tokens get 3016 bytes.
    std::vector<std::uint8_t> scratch(3 * n + 16);
    // The stream occupies the end of scratch, from start to the last byte. With 3016 bytes and
    // start = 1216, the decoder is handed 1800 bytes.
    std::uint64_t start =
        ans_encode(ts.tokens.data(), n, scaled.data(), cum.data(), scratch.data(), scratch.size());
    std::vector<token> out(n);
    for (auto _ : state) {
        ans_decode(scratch.data() + start, scratch.size() - start, n, scaled.data(), cum.data(),
                   out.data());
        benchmark::ClobberMemory();
    }
    if (out != ts.tokens) state.SkipWithError("decoded tokens differ");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

BENCHMARK(bm_huff_decode_tokens)->Name("huff_decode_tokens")->Unit(benchmark::kMillisecond);
BENCHMARK(bm_ans_decode)->Name("ans_decode")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bitlex_bench

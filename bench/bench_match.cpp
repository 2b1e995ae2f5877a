// The longest match: the trie walk longest_match (bitlex-r4) and the
// encoder's dict_match (bitlex-r4f: the path-compressed trie of a run without
// reset, as a full dictionary leaves it), over the dictionary that encoding the input
// leaves behind. One iteration parses the whole input with that dictionary
// held still (as with the default options once it is full): at each step the
// longest match, then on past it. Bytes processed: the input.
#include "bench_input.hpp"
#include "core/coding_options.hpp"
#include "core/dict.hpp"
#include "core/dict_match.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex_bench {
namespace {

using namespace bitlex;

template <round_profile P, bool tables>
void bm_match(benchmark::State& state) {
    const auto& in = input();
    const codec_params<P> params = check_options<P>(coding_options{}).params;
    const token_run<P> run = encode_tokens<P>(in.data(), in.size(), params, final_dict::whole);
    const dict_state<P>& d = *run.dict;
    const std::uint64_t end = in.size() * 8;
    std::uint64_t steps = 0;
    for (auto _ : state) {
        std::uint64_t pos = 0;
        while (pos < end) {
            std::int32_t code, len;
            if constexpr (tables) {
                const match found = dict_match(d, in.data(), pos, end);
                code = found.code;
                len = found.len;
            } else {
                const match found = longest_match(d, in.data(), pos, end);
                code = found.code;
                len = found.len;
            }
            benchmark::DoNotOptimize(code);
            pos += len > 0 ? static_cast<std::uint64_t>(len) : 1;
            ++steps;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
    state.counters["matches"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}

BENCHMARK(bm_match<profile_r4, false>)->Name("longest_match/r4")->Unit(benchmark::kMillisecond);
BENCHMARK(bm_match<profile_r4f, true>)->Name("dict_match/r4f")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bitlex_bench

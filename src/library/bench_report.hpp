// The record of --bench (bench_result, bitlex/report.hpp) from a run: the
// program's settings, the sizes and speeds of its round trips, and the
// figures of the last container's writer and final dictionary (the
// counters carry the names of the report's keys). The programs print it,
// the library and the Python module hand it out; fields a round lacks stay 0.
#pragma once

#include <cstdint>

#include "bitlex/options.hpp"
#include "bitlex/report.hpp"
#include "core/codec_params.hpp"
#include "core/written_container.hpp"

namespace bitlex {

// `t_enc` and `t_dec`: the best times of a pass, in seconds.
template <round_profile P>
bench_result bench_result_of(const codec_params<P>& p, entropy_stage ent, std::uint64_t input_bytes,
                             const written_container<P>& last, double t_enc, double t_dec) {
    bench_result r;
    const dict_state<P>& d = *last.dict;
    const double in = static_cast<double>(input_bytes);
    const bool empty = input_bytes == 0;
    r.width = p.width;
    r.lmax = p.lmax;
    r.comp = p.comp;
    r.var = p.var;
    r.reset = p.reset;
    r.ent = stage_number(ent);
    r.lit_thresh = p.lit;
    r.input_bytes = input_bytes;
    r.output_bytes = last.len;
    r.ratio = empty ? 0.0 : static_cast<double>(last.len) / in;
    r.encode_MBps = empty ? 0.0 : in / t_enc / 1000000;
    r.decode_MBps = empty ? 0.0 : in / t_dec / 1000000;
    r.tokens = d.counters.tokens;
    r.dict_entries = d.dict_entries;
    r.dict_cap = d.dict_cap;
    r.max_entry_len = d.counters.max_entry_len;
    r.avg_match_bits =
        r.tokens == 0 ? 0.0 : static_cast<double>(input_bytes * 8) / static_cast<double>(r.tokens);
    r.dup_adds = d.counters.dup_adds;
    r.resets = d.counters.resets;
    r.table_bytes = last.figures.table_bytes;
    r.distinct_tokens = last.figures.distinct;
    r.entropy_bits_per_token = last.figures.entropy;
    r.lit_runs = d.counters.lit_runs;
    r.lit_bytes = d.counters.lit_bytes;
    if constexpr (P.round >= 2) {
        r.learn = p.learn;
        r.learn_len = p.learnlen;
        r.litmax = p.litmax;
        r.virt_adds = d.counters.virt_adds;
        r.virt_steps = d.counters.virt_steps;
    }
    if constexpr (P.round >= 3) {
        r.stale_thresh = p.stale;
        r.stale_win = p.stalewin;
        r.stale_fills = d.counters.stale_fills;
        r.stale_skips = d.counters.stale_skips;
    }
    r.parse = p.parse;
    r.shorter_picks = d.counters.shorter_picks;
    if constexpr (P.round >= 4) {
        r.stale_mrun = p.stalemrun;
        r.stale_mingap = p.stalemingap;
        r.stale_hyst_skips = d.counters.stale_hyst_skips;
    }
    return r;
}

}  // namespace bitlex

// The figures of one coding run that the reports print, in report order.
// Dictionary figures come from the run's dict_state, the entropy figures from
// the container writer (zero for the legacy writer).
#pragma once

#include <cstdint>

#include "core/dict.hpp"
#include "core/written_container.hpp"

namespace bitlex {

// Gathers the figures of a run into one flat record: stats_of copies sizes and counters from the
// dictionary and the table and entropy figures from the writer. Members that belong to later
// rounds have a type chosen by the round, and stats_of fills them under the same round condition,
// so the two must change together.
template <round_profile P>
struct codec_stats {
    std::uint64_t tokens = 0;
    std::uint32_t dict_entries = 0;
    std::uint32_t dict_cap = 0;
    std::uint32_t max_entry_len = 0;
    std::uint64_t dup_adds = 0;
    std::uint64_t resets = 0;
    std::uint64_t table_bytes = 0;
    std::int32_t distinct = 0;
    double entropy = 0;
    std::uint64_t lit_runs = 0;
    std::uint64_t lit_bytes = 0;
    // The attribute lets a member of an empty class type take no space of its own.
    [[no_unique_address]] round_field<(P.round >= 2), std::uint64_t> virt_adds = 0;
    [[no_unique_address]] round_field<(P.round >= 2), std::uint64_t> virt_steps = 0;
    [[no_unique_address]] round_field<(P.round >= 3), std::uint64_t> stale_fills = 0;
    [[no_unique_address]] round_field<(P.round >= 3), std::uint64_t> stale_skips = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::uint64_t> stale_hyst_skips = 0;
    std::uint64_t shorter_picks = 0;
};

template <round_profile P>
codec_stats<P> stats_of(const dict_state<P>& d, const writer_figures& f) {
    codec_stats<P> s;
    s.tokens = d.counters.tokens;
    s.dict_entries = d.dict_entries;
    s.dict_cap = d.dict_cap;
    s.max_entry_len = d.counters.max_entry_len;
    s.dup_adds = d.counters.dup_adds;
    s.resets = d.counters.resets;
    s.table_bytes = f.table_bytes;
    s.distinct = f.distinct;
    s.entropy = f.entropy;
    s.lit_runs = d.counters.lit_runs;
    s.lit_bytes = d.counters.lit_bytes;
    // These copies are dropped at compile time for lower rounds. Round 3, for example, takes this
    // block and the next but not stale_hyst_skips.
    if constexpr (P.round >= 2) {
        s.virt_adds = d.counters.virt_adds;
        s.virt_steps = d.counters.virt_steps;
    }
    if constexpr (P.round >= 3) {
        s.stale_fills = d.counters.stale_fills;
        s.stale_skips = d.counters.stale_skips;
    }
    if constexpr (P.round >= 4) s.stale_hyst_skips = d.counters.stale_hyst_skips;
    s.shorter_picks = d.counters.shorter_picks;
    return s;
}

}  // namespace bitlex

// The least-cost parse of a stretch of input over a frozen dictionary (full
// and without reset, so that no step changes it): the sequence of entries,
// each a prefix of the input where it starts, that spells the stretch
// exactly at the least total cost, every code at its cost in a fixed table
// (parse_cost.hpp).
//
// Blocks. The parse works on blocks [a, b) of at most lcp_block_bits bits
// whose ends lie at fixed input positions: every multiple of lcp_block_bits,
// and the input's end. A block's path starts where the one before it ended
// and ends exactly at its own end: every position is reachable, since codes
// 0 and 1 are the one-bit strings, and the paths are limited to the block.
// So the blocks of one pass are independent of one another: each is a
// function of the input, the frozen dictionary, the pass's costs
// (lcp_costs) and its own two ends, and any thread may solve any of them
// (least_cost_block reads the dictionary and the costs only and writes only
// its scratch and its output).
//
// The solver is a shortest path over the block's bit positions: dist[i] the
// least cost of spelling bits [a, a + i), from[i] the last step of such a
// path; each position relaxes every entry on its trie path (dict_path.hpp).
// Ties keep the first path found, whose last step starts earliest (the
// longer last step). The scratch holds 8 + 4 bytes per bit of a block (6
// MiB at lcp_block_bits), reused from block to block. Over bitlex-r4f's
// settled trie the same path is found by least_cost_radix.hpp, which reads
// the trie's frozen copy and tables of the pass's costs made for it.
#pragma once

#include <cassert>
#include <cstdint>

#include "bitlex/alloc.hpp"
#include "core/dict.hpp"
#include "core/dict_path.hpp"
#include "core/least_cost_radix.hpp"
#include "core/parse_cost.hpp"
#include "core/trie_path.hpp"

namespace bitlex {

inline constexpr std::uint64_t lcp_block_bits = std::uint64_t{1} << 19;

// The end of the block that starts at a (below end): the next multiple of
// lcp_block_bits, or `end`.
constexpr std::uint64_t lcp_block_end(std::uint64_t a, std::uint64_t end) {
    const std::uint64_t next = (a / lcp_block_bits + 1) * lcp_block_bits;
    return next < end ? next : end;
}

struct lcp_scratch {
    owned_array<std::int64_t> dist;
    owned_array<std::uint32_t> from;  // each position's last step, as least_cost_radix.hpp keeps it
    std::uint64_t cap = 0;            // positions (bits + 1) the arrays hold
    // The paths of paths_at_most positions at a time, max_path_steps each.
    owned_array<path_step> paths{alloc_array<path_step>(paths_at_most * max_path_steps)};
    lcp_radix_scratch radix;
};

inline void lcp_reserve(lcp_scratch& s, std::uint64_t positions) {
    if (s.cap >= positions) return;
    s.dist.reset(alloc_array<std::int64_t>(positions));
    s.from.reset(alloc_array<std::uint32_t>(positions));
    s.cap = positions;
}

// What every block of one pass reads besides the dictionary and the input:
// the cost of each code and, where the dictionary is bitlex-r4f's settled
// trie, its frozen copy and the pass's tables of least_cost_radix.hpp; a
// thread may read them while others do.
struct lcp_costs {
    cost_table code;
    const frozen_trie* frozen = nullptr;
    owned_array<std::int32_t> short_cost;
    owned_array<std::int32_t> chain_cost;
    bool vector = lcp_vector_supported();  // the vector form of least_cost_radix
};

// The frozen copy of a full dictionary's trie where it has a settled one
// (frozen_trie.hpp), else nothing.
template <round_profile P>
frozen_trie lcp_frozen_trie(const dict_state<P>& d) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top && d.tables.radix.settled) return make_frozen_trie(d.tables.radix);
    }
    return {};
}

// A pass's costs: those by code, and over a frozen copy (lcp_frozen_trie of
// the same dictionary, or one without a trie) the same by short index and
// by place in the chains' code lists.
inline lcp_costs lcp_costs_of(const frozen_trie& frozen, cost_table code) {
    lcp_costs c;
    c.code = std::move(code);
    if (frozen.t) {
        c.frozen = &frozen;
        c.short_cost.reset(alloc_array<std::int32_t>(short_cost_count));
        fill_short_cost(*frozen.t, c.code, c.short_cost.get());
        c.chain_cost.reset(
            alloc_array<std::int32_t>(frozen.t->codes_used ? frozen.t->codes_used : 1));
        fill_chain_cost(*frozen.t, c.code, c.chain_cost.get());
    }
    return c;
}

// The least-cost path through [a, b) (a < b, at most lcp_block_bits bits)
// over the frozen dictionary d: its steps in order into out (room for
// b - a), their number returned.
template <round_profile P>
std::uint64_t least_cost_block(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t a,
                               std::uint64_t b, const lcp_costs& costs, lcp_scratch& s,
                               path_step* out) {
    assert(a < b && b - a <= lcp_block_bits);
    const std::uint64_t bits = b - a;
    lcp_reserve(s, bits + 1);
    if (costs.frozen)
        return least_cost_radix(
            data, a, b,
            lcp_radix_tables{costs.frozen, costs.short_cost.get(), costs.chain_cost.get(),
                             static_cast<std::uint32_t>(d.config.lmax), costs.vector},
            s.dist.get(), s.from.get(), s.radix, out);
    std::int64_t* const dist = s.dist.get();
    std::uint32_t* const from = s.from.get();
    const std::int32_t* const cost = costs.code.cost.get();
    constexpr std::int64_t unreached = INT64_MAX;
    dist[0] = 0;
    for (std::uint64_t i = 1; i <= bits; ++i) dist[i] = unreached;
    path_step* const paths = s.paths.get();
    std::uint32_t counts[paths_at_most];
    for (std::uint64_t i0 = 0; i0 < bits; i0 += paths_at_most) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(bits - i0 < paths_at_most ? bits - i0 : paths_at_most);
        dict_paths_at(d, data, b, a + i0, group, paths, max_path_steps, counts);
        for (std::uint32_t j = 0; j < group; ++j) {
            const std::uint64_t i = i0 + j;
            const std::int64_t here = dist[i];
            assert(here != unreached);  // the one-bit codes reach every position
            const path_step* path = paths + std::size_t{j} * max_path_steps;
            for (std::uint32_t k = 0; k < counts[j]; ++k) {
                const path_step st = path[k];
                assert(st.code < costs.code.codes);
                const std::int64_t there = here + cost[st.code];
                if (there < dist[i + st.len]) {
                    dist[i + st.len] = there;
                    from[i + st.len] =
                        lcp_detail::from_long | (std::uint32_t{st.len} << 16) | st.code;
                }
            }
        }
    }
    // The steps back from the end, then in order.
    std::uint64_t count = 0;
    for (std::uint64_t i = bits; i > 0; i -= out[count - 1].len)
        out[count++] = path_step{static_cast<std::uint16_t>(from[i] & 0xFFFF),
                                 static_cast<std::uint16_t>((from[i] >> 16) & 0x7FFF)};
    for (std::uint64_t lo = 0, hi = count; lo + 1 < hi; ++lo, --hi) {
        const path_step t = out[lo];
        out[lo] = out[hi - 1];
        out[hi - 1] = t;
    }
    return count;
}

}  // namespace bitlex

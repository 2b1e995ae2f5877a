// The least-cost block (least_cost_parse.hpp) through bitlex-r4f's settled
// path-compressed trie (radix_trie.hpp): the same path as the generic
// block's, found without writing out the path of every position first.
//
// It walks the trie's read-only copy (frozen_trie.hpp), whose top[v].mask
// names the entries of at most 16 bits that v starts with, and reads two
// tables made once per pass beside the cost of every code:
//
//   short_cost[i]   the cost of the entry at short index i = 2^l + s (the
//                   string s of l bits, as short_codes), 0 where there is
//                   none; the short index of v's first l bits is
//                   (2^16 + v) >> (16 - l)
//   short_cost[short_index_count + 16 * u + l - 1]
//                   for l = 1..12, the same for the first l bits of the 12
//                   bits u: of any lookup value v the entry of its first l
//                   bits, from u = v >> 4, twelve in a row (and four unused
//                   to a cache line)
//   chain_cost[i]   the cost of the code at i in the trie's chain code lists
//
// Positions go in groups of `group`. First the chains below depth 16 of a
// group's positions are walked side by side (so that their cache misses
// overlap), each entry found on them noted with its cost; then each
// position in turn relaxes the entries of at most 16 bits that its lookup
// value starts with (the mask and short_cost: no code is looked up) and
// the noted longer ones.
//
// `from` keeps each position's last step: the short index of a short step,
// or its code and length with `from_long` set, so that the codes of short
// steps are looked up only on the path kept. The distances of a position
// are initialised only as the farthest step from the position before it
// could reach them, so that the block's arrays are written just ahead of
// their use.
//
// The short steps of a position reach the 16 positions after it, where
// (with the AVX-512 instructions, chosen at run time) the distances and
// last steps of those 16 stay in vector registers: a position adds its
// costs to its distance, compares with the 16 in one go, and the window
// moves on by one, taking in the next position from memory, where only
// the steps of more than 16 bits have written. Every step of more than 16
// bits from a position reaches past the window, so the two never meet.
//
// Both give the generic block's result exactly: each position's least
// cost, and among equal costs the step from the earliest start (a step
// replaces another only when it costs strictly less, and steps come in the
// order of their starts: the longer steps into a position, which start
// before any short one into it, are in memory before the window takes it
// in).
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BITLEX_LCP_AVX512 1
#endif

#include "bitlex/alloc.hpp"
#include "core/frozen_trie.hpp"
#include "core/parse_cost.hpp"
#include "core/radix_trie.hpp"
#include "core/trie_path.hpp"

namespace bitlex {

inline constexpr std::uint32_t short_index_count = std::uint32_t{1} << 17;
// short_cost's length: the costs by short index, then by 12-bit value.
inline constexpr std::uint32_t short_cost_count = short_index_count + 4096 * 16;

// short_cost for the costs by code.
inline void fill_short_cost(const radix_trie& t, const cost_table& costs, std::int32_t* out) {
    const std::int32_t* cost = costs.cost.get();
    out[0] = out[1] = 0;
    out[2] = cost[0];
    out[3] = cost[1];
    for (std::uint32_t i = 4; i < short_index_count; ++i) {
        const std::uint16_t c = t.short_codes[i];
        out[i] = c != 0 && c < costs.codes ? cost[c] : 0;
    }
    // The short index of u's first l bits: (2^12 + u) >> (12 - l).
    for (std::uint32_t u = 0; u < 4096; ++u) {
        std::int32_t* const row = out + short_index_count + 16 * u;
        for (std::uint32_t l = 1; l <= 12; ++l) row[l - 1] = out[(4096 + u) >> (12 - l)];
        for (std::uint32_t l = 13; l <= 16; ++l) row[l - 1] = 0;
    }
}

// chain_cost for the costs by code: t.codes_used of them.
inline void fill_chain_cost(const radix_trie& t, const cost_table& costs, std::int32_t* out) {
    const std::int32_t* cost = costs.cost.get();
    for (std::uint64_t i = 0; i < t.codes_used; ++i) {
        const std::uint16_t c = t.codes[i];
        out[i] = c < costs.codes ? cost[c] : 0;
    }
}

// Whether the vector form runs on this processor.
inline bool lcp_vector_supported() {
#if BITLEX_LCP_AVX512
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

// What a pass over a settled trie reads.
struct lcp_radix_tables {
    const frozen_trie* f;
    const std::int32_t* short_cost;
    const std::int32_t* chain_cost;
    std::uint32_t lmax;  // the run's
    bool vector;         // the vector form (lcp_vector_supported)
};

namespace lcp_detail {

inline constexpr std::uint32_t from_long = std::uint32_t{1} << 31;
inline constexpr std::int64_t unreached = INT64_MAX;

// Positions whose chains are walked side by side.
inline constexpr std::uint32_t group = 64;

inline path_step step_of(const radix_trie& t, std::uint32_t f) {
    if (f & from_long)
        return path_step{static_cast<std::uint16_t>(f & 0xFFFF),
                         static_cast<std::uint16_t>((f >> 16) & 0x7FFF)};
    const std::uint32_t l = static_cast<std::uint32_t>(std::bit_width(f)) - 1;
    const std::uint16_t code = l == 1 ? static_cast<std::uint16_t>(f & 1) : t.short_codes[f];
    return path_step{code, static_cast<std::uint16_t>(l)};
}

// A step of more than 16 bits found by a walk, with its cost.
struct long_step {
    std::int32_t cost;
    std::uint16_t code;
    std::uint16_t len;
};

struct lane {
    std::uint64_t w;     // the input's window at the next chain's first bit
    std::uint64_t at;    // that bit's place in the input
    std::uint32_t e_at;  // the next chain's edge
    std::uint16_t k;     // its depth
    std::uint16_t slot;  // position in the group
};

// One group's positions: their lookup values and masks, and their steps of
// more than 16 bits (slot j's at longs + j * stride, counts[j] of them).
struct group_steps {
    std::uint32_t v[group];
    std::uint16_t mask[group];
    std::uint32_t counts[group];
    long_step* longs;
    std::uint32_t stride;
};

// The steps below depth 16 at the positions [i0, i0 + n) of the block from
// a (bits long), their chains walked side by side.
inline void walk_group(const frozen_trie& f, const std::uint8_t* data,
                       const std::int32_t* chain_cost, std::uint64_t a, std::uint64_t bits,
                       std::uint64_t i0, std::uint32_t n, group_steps& g) {
    const radix_trie& t = *f.t;
    const frozen_side* const sides = f.sides.get();
    const std::uint64_t bytes = t.data_bytes;
    const std::uint64_t end = a + bits;
    // The windows at the group's positions and 16 bits on: a lane starts
    // 16 bits after its position.
    std::uint64_t win[group + 16];
    for (std::uint32_t j = 0; j < n + 16; ++j) win[j] = radix_window_any(data, bytes, a + i0 + j);
    lane lanes[group];
    std::uint32_t live = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint64_t p = a + i0 + j;
        const std::uint64_t w = win[j];
        const std::uint32_t v = static_cast<std::uint32_t>(w >> 48);
        const frozen_top top = f.top.get()[v];
        g.v[j] = v;
        g.mask[j] = top.mask;
        g.counts[j] = 0;
        // Written whatever the position needs, kept where it walks: no
        // branch on what the load gave.
        const std::uint32_t e_at = 2 * (top.node - 1) + static_cast<std::uint32_t>((w >> 47) & 1);
        __builtin_prefetch(sides + (top.node ? e_at : 0));
        lanes[live] = lane{win[j + 16], p + 16, e_at, 16, static_cast<std::uint16_t>(j)};
        live += top.node != 0 && end - p > 16;
    }
    while (live > 0) {
        std::uint32_t kept = 0;
        for (std::uint32_t j = 0; j < live; ++j) {
            lane l = lanes[j];
            const frozen_side e = sides[l.e_at];
            const std::uint64_t elen = e.len;
            const std::uint64_t left = end - l.at;  // bits to the block's end, more than 0
            std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(l.w ^ e.label));
            if (m > elen) m = elen;
            if (m > left) m = left;
            std::uint64_t hit = e.entries & radix_top_mask(static_cast<std::uint32_t>(m));
            if (hit) {
                const std::uint16_t* codes = t.codes + e.codes_at;
                const std::int32_t* costs = chain_cost + e.codes_at;
                long_step* out = g.longs + std::size_t{l.slot} * g.stride;
                std::uint32_t c = g.counts[l.slot];
                do {
                    const int b = std::countl_zero(hit);  // the entry b + 1 bits down the chain
                    out[c++] =
                        long_step{*costs++, *codes++, static_cast<std::uint16_t>(l.k + b + 1)};
                    hit &= ~(std::uint64_t{1} << (63 - b));
                } while (hit);
                g.counts[l.slot] = c;
            }
            const bool on = m == elen && e.child >= 0 && elen < left;
            l.k = static_cast<std::uint16_t>(l.k + elen);
            l.at += elen;
            l.w = radix_window_any(data, bytes, l.at);
            l.e_at = 2 * static_cast<std::uint32_t>(on ? e.child : 0) +
                     static_cast<std::uint32_t>(l.w >> 63);
            __builtin_prefetch(sides + l.e_at);
            lanes[kept] = l;
            kept += on;
        }
        live = kept;
    }
}

// The steps of more than 16 bits of slot j, from position i at cost `here`.
inline void relax_long(const group_steps& g, std::uint32_t j, std::uint64_t i, std::int64_t here,
                       std::int64_t* dist, std::uint32_t* from) {
    const long_step* lp = g.longs + std::size_t{j} * g.stride;
    for (std::uint32_t k = 0; k < g.counts[j]; ++k) {
        const long_step st = lp[k];
        const std::int64_t there = here + st.cost;
        if (there < dist[i + st.len]) {
            dist[i + st.len] = there;
            from[i + st.len] = from_long | (std::uint32_t{st.len} << 16) | st.code;
        }
    }
}

// The short steps from position i (its lookup value v and its mask, `limit`
// bits to the block's end) in memory.
inline void relax_short(std::uint32_t mask, const std::int32_t* short_cost, std::uint32_t v,
                        std::uint64_t limit, std::uint64_t i, std::int64_t here, std::int64_t* dist,
                        std::uint32_t* from) {
    std::uint32_t m = mask;
    if (limit < 16) m &= (std::uint32_t{1} << limit) - 1;
    const std::uint32_t v1 = v | 0x10000;
    std::int64_t* const d = dist + i + 1;
    std::uint32_t* const f = from + i + 1;
    while (m) {
        const std::uint32_t l1 = static_cast<std::uint32_t>(std::countr_zero(m));  // l - 1
        const std::uint32_t at = v1 >> (15 - l1);
        const std::int64_t there = here + short_cost[at];
        const std::int64_t old = d[l1];
        const bool better = there < old;
        d[l1] = better ? there : old;
        f[l1] = better ? at : f[l1];
        m &= m - 1;
    }
}

// The steps back from the block's end, then in order; their number.
inline std::uint64_t steps_back(const radix_trie& t, const std::uint32_t* from, std::uint64_t bits,
                                path_step* out) {
    std::uint64_t count = 0;
    for (std::uint64_t i = bits; i > 0;) {
        const path_step st = step_of(t, from[i]);
        out[count++] = st;
        i -= st.len;
    }
    for (std::uint64_t lo = 0, hi = count; lo + 1 < hi; ++lo, --hi) {
        const path_step x = out[lo];
        out[lo] = out[hi - 1];
        out[hi - 1] = x;
    }
    return count;
}

// The farthest any step reaches from a position: lmax, and at least the
// window's 16.
inline std::uint64_t reach_of(std::uint32_t lmax) {
    return lmax > 16 ? lmax : 16;
}

// The scalar form over the block's positions.
inline void relax_block_scalar(const std::uint8_t* data, std::uint64_t a, std::uint64_t bits,
                               const lcp_radix_tables& tables, std::int64_t* dist,
                               std::uint32_t* from, group_steps& g) {
    const std::uint64_t reach = reach_of(tables.lmax);
    for (std::uint64_t i = 1; i < reach && i <= bits; ++i) dist[i] = unreached;
    for (std::uint64_t i0 = 0; i0 < bits; i0 += group) {
        const std::uint32_t n = static_cast<std::uint32_t>(bits - i0 < group ? bits - i0 : group);
        walk_group(*tables.f, data, tables.chain_cost, a, bits, i0, n, g);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint64_t i = i0 + j;
            if (i + reach <= bits) dist[i + reach] = unreached;
            const std::int64_t here = dist[i];
            assert(here != unreached);  // the one-bit codes reach every position
            relax_short(g.mask[j], tables.short_cost, g.v[j], bits - i, i, here, dist, from);
            relax_long(g, j, i, here, dist, from);
        }
    }
}

#if BITLEX_LCP_AVX512
// GCC 12's intrinsics leave the vectors they start from undefined on
// purpose (_mm512_undefined_*), which its own warning takes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
// The vector form: the same relaxations, the 16 positions after the current
// one in registers (dist in w0, w1; from in f) while at least 16 bits are
// left to the block's end, the rest in memory as the scalar form does.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) inline void relax_block_vector(
    const std::uint8_t* data, std::uint64_t a, std::uint64_t bits, const lcp_radix_tables& tables,
    std::int64_t* dist, std::uint32_t* from, group_steps& g) {
    const std::uint64_t reach = reach_of(tables.lmax);
    for (std::uint64_t i = 1; i < reach && i <= bits; ++i) dist[i] = unreached;
    // Lane l - 1 of a position's short indexes: (2^16 + v) >> (16 - l).
    const __m512i shifts = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const std::int32_t* const short_cost = tables.short_cost;
    // Positions i .. i + 15 in the window; the window holds position i's
    // distance (final) in lane 0 of w0.
    __m512i w0 = _mm512_set1_epi64(unreached);
    __m512i w1 = w0;
    __m512i f = _mm512_setzero_si512();
    w0 = _mm512_mask_mov_epi64(w0, 1, _mm512_setzero_si512());
    // The last position the window serves: 16 bits left from it.
    const std::uint64_t vector_end = bits >= 16 ? bits - 15 : 0;
    std::uint64_t i = 0;
    for (std::uint64_t i0 = 0; i0 < bits; i0 += group) {
        const std::uint32_t n = static_cast<std::uint32_t>(bits - i0 < group ? bits - i0 : group);
        walk_group(*tables.f, data, tables.chain_cost, a, bits, i0, n, g);
        for (std::uint32_t j = 0; j < n; ++j) {
            i = i0 + j;
            if (i + reach <= bits) dist[i + reach] = unreached;
            if (i >= vector_end) {
                if (i == vector_end && i > 0) {
                    // Hand the window over to memory.
                    _mm512_storeu_si512(dist + i, w0);
                    _mm512_storeu_si512(dist + i + 8, w1);
                    _mm512_storeu_si512(from + i, f);
                }
                const std::int64_t here = dist[i];
                assert(here != unreached);
                relax_short(g.mask[j], short_cost, g.v[j], bits - i, i, here, dist, from);
                relax_long(g, j, i, here, dist, from);
                continue;
            }
            const std::int64_t here = _mm_cvtsi128_si64(_mm512_castsi512_si128(w0));
            assert(here != unreached);
            from[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(f)));
            const std::uint32_t v = g.v[j];
            const __mmask16 present = g.mask[j];
            const __m512i at =
                _mm512_srlv_epi32(_mm512_set1_epi32(static_cast<int>(v | 0x10000)), shifts);
            // The costs of the entries of up to 12 bits in a row from the
            // table by 12-bit value, those of 13 to 16 bits loaded one by one.
            const __m512i row = _mm512_loadu_si512(short_cost + short_index_count + 16 * (v >> 4));
            const std::uint32_t v1 = v | 0x10000;
            const __m128i c_hi = _mm_setr_epi32(short_cost[v1 >> 3], short_cost[v1 >> 2],
                                                short_cost[v1 >> 1], short_cost[v1]);
            const __m512i c = _mm512_inserti32x4(row, c_hi, 3);
            const __m512i h = _mm512_set1_epi64(here);
            const __m512i c0 =
                _mm512_add_epi64(h, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(c)));
            const __m512i c1 =
                _mm512_add_epi64(h, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(c, 1)));
            // The window moved on by one: positions i + 1 .. i + 16.
            const __m512i s0 = _mm512_alignr_epi64(w1, w0, 1);
            const __m512i s1 = _mm512_alignr_epi64(_mm512_set1_epi64(dist[i + 16]), w1, 1);
            const __m512i sf =
                _mm512_alignr_epi32(_mm512_set1_epi32(static_cast<int>(from[i + 16])), f, 1);
            const __mmask8 k0 =
                _mm512_mask_cmplt_epi64_mask(static_cast<__mmask8>(present), c0, s0);
            const __mmask8 k1 =
                _mm512_mask_cmplt_epi64_mask(static_cast<__mmask8>(present >> 8), c1, s1);
            w0 = _mm512_mask_mov_epi64(s0, k0, c0);
            w1 = _mm512_mask_mov_epi64(s1, k1, c1);
            f = _mm512_mask_mov_epi32(sf, static_cast<__mmask16>(k0 | (k1 << 8)), at);
            relax_long(g, j, i, here, dist, from);
        }
    }
}
#pragma GCC diagnostic pop
#endif

}  // namespace lcp_detail

// Scratch of least_cost_radix: the steps of more than 16 bits at a group's
// positions, lmax - 16 at most at each.
struct lcp_radix_scratch {
    owned_array<lcp_detail::long_step> longs;
    std::uint32_t stride = 0;
};

// The least-cost path through [a, b) (a < b) over the frozen trie and the
// pass's tables: its steps in order into out, their number returned. dist
// and from: room for b - a + 1 positions each.
inline std::uint64_t least_cost_radix(const std::uint8_t* data, std::uint64_t a, std::uint64_t b,
                                      const lcp_radix_tables& tables, std::int64_t* dist,
                                      std::uint32_t* from, lcp_radix_scratch& scratch,
                                      path_step* out) {
    using namespace lcp_detail;
    assert(a < b);
    const std::uint64_t bits = b - a;
    const std::uint32_t stride = tables.lmax > 16 ? tables.lmax - 16 : 1;
    if (scratch.stride < stride) {
        scratch.longs.reset(alloc_array<long_step>(std::size_t{group} * stride));
        scratch.stride = stride;
    }
    group_steps g;
    g.longs = scratch.longs.get();
    g.stride = stride;
    dist[0] = 0;
#if BITLEX_LCP_AVX512
    if (tables.vector) {
        relax_block_vector(data, a, bits, tables, dist, from, g);
        return steps_back(*tables.f->t, from, bits, out);
    }
#endif
    relax_block_scalar(data, a, bits, tables, dist, from, g);
    return steps_back(*tables.f->t, from, bits, out);
}

}  // namespace bitlex

// The flexible parse's pick (flexible_pick.hpp) once the dictionary is full
// without reset, in bitlex-r4f through its trie's frozen copy
// (frozen_trie.hpp).
//
// A step from pos has the input's path there (a `frozen_path`: the entries
// of up to 16 bits as a mask of lengths, their codes looked up only when
// asked for, then the longer ones). The longest entry's end, q_last, is
// walked first: its path is the next step's when the pick is the longest,
// and its longest match gives the reach to beat. Then the shorter entries,
// longest first, each passed over when its length and a bound on the match
// after it fall short of the best reach so far: the bound is the longest
// entry that starts with the 16 bits there (frozen_top::longest, the match
// itself when no entry is longer than 16 bits) and the second level of
// match_bound.hpp. Each walk keeps the path it goes along, so that the
// pick's path is the next step's without a walk of its own.
//
// The bounds of the candidates of up to 16 bits all come from the input's
// window at pos; with the AVX-512 instructions (chosen at run time,
// frozen_flex::vector) the 16 of them are computed at once, their loads
// gathered, before any walk, and give the same values as one at a time.
//
// The pick is flexible_pick's: the candidates are weighed in the same
// order by the same rule, and one passed over can reach neither farther
// than the best so far nor as far.
//
// What a step reads (the input, the frozen trie, the frozen costs and the
// bound) no longer changes, so a step from a given position makes the same
// pick on any thread; each thread has its own scratch.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BITLEX_FLEX_AVX512 1
#endif

#include "bitlex/alloc.hpp"
#include "core/frozen_trie.hpp"
#include "core/match_bound.hpp"
#include "core/radix_trie.hpp"
#include "core/trie_path.hpp"

namespace bitlex {

// What every frozen step reads.
struct frozen_flex {
    const frozen_trie* f;
    const std::uint8_t* data;
    std::uint64_t nbits;
    const std::int32_t* cost;  // the frozen costs by code
    const match_bound* bound;
    bool cost_ties;
    bool vector = false;  // the short candidates' bounds at once (frozen_flex_vector_supported)
};

// Whether the vector form of the short candidates' bounds runs here.
inline bool frozen_flex_vector_supported() {
#if BITLEX_FLEX_AVX512
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd");
#else
    return false;
#endif
}

// The input's path at `at`: the entries of up to 16 bits in `mask` (bit
// l - 1 for l bits, only those inside the input), then `nlong` longer ones.
struct frozen_path {
    std::uint64_t at = UINT64_MAX;
    std::uint32_t v = 0;
    std::uint32_t mask = 0;
    std::uint32_t nlong = 0;
    path_step* longs = nullptr;
};

// A thread's scratch: the path of the step being made, of the best
// candidate so far and of the one being walked.
struct frozen_flex_scratch {
    frozen_path here;
    frozen_path best;
    frozen_path next;
    owned_array<path_step> buffers[3];
    std::uint32_t lmax = 0;
};

inline void frozen_flex_reserve(frozen_flex_scratch& s, std::uint32_t lmax) {
    if (s.lmax >= lmax) return;
    for (owned_array<path_step>& b : s.buffers) b.reset(alloc_array<path_step>(lmax));
    s.here.longs = s.buffers[0].get();
    s.best.longs = s.buffers[1].get();
    s.next.longs = s.buffers[2].get();
    s.lmax = lmax;
}

namespace frozen_flex_detail {

inline path_step short_step(const radix_trie& t, std::uint32_t v, std::uint32_t l) {
    const std::uint16_t code =
        l == 1 ? static_cast<std::uint16_t>(v >> 15) : t.short_codes[(v | 0x10000) >> (16 - l)];
    return path_step{code, static_cast<std::uint16_t>(l)};
}

// The entries of more than 16 bits at q (limit bits to the input's end,
// more than 16) below the depth-16 node `node` into out; their number.
// `whole`: every window of the walk lies inside the input (frozen_walk_whole),
// so that neither the windows nor the limit need a check.
template <bool whole>
inline std::uint32_t walk_long(const frozen_trie& f, const std::uint8_t* data, std::uint64_t q,
                               std::uint64_t limit, std::uint64_t node, path_step* out) {
    const radix_trie& t = *f.t;
    const frozen_side* const sides = f.sides.get();
    const std::uint64_t bytes = t.data_bytes;
    std::uint64_t k = 16;
    std::uint64_t w = radix_window<whole>(data, bytes, q + k);
    std::uint64_t at = 2 * node + (w >> 63);
    std::uint32_t n = 0;
    for (;;) {
        const frozen_side& e = sides[at];
        const std::uint64_t elen = e.len;
        std::uint64_t m = frozen_agree(w, e.label, elen);
        if constexpr (!whole) {
            if (m > limit - k) m = limit - k;
        }
        std::uint64_t hit = e.entries & radix_top_mask(static_cast<std::uint32_t>(m));
        const std::uint16_t* codes = t.codes + e.codes_at;
        while (hit) {
            const int b = __builtin_clzll(hit);  // the entry b + 1 bits down the chain
            out[n++] = path_step{*codes++, static_cast<std::uint16_t>(k + b + 1)};
            hit ^= std::uint64_t{1} << (63 - b);
        }
        if (m < elen || e.child < 0) return n;
        if constexpr (!whole) {
            if (k + elen >= limit) return n;
        }
        k += elen;
        w = radix_window<whole>(data, bytes, q + k);
        at = 2 * static_cast<std::uint64_t>(e.child) + (w >> 63);
    }
}

// The path at q (below the input's end) into p, whose `longs` has room.
inline void walk_path(const frozen_flex& x, std::uint64_t q, frozen_path& p) {
    const frozen_trie& f = *x.f;
    const radix_trie& t = *f.t;
    const bool whole = frozen_walk_whole(t, q);
    const std::uint64_t limit = x.nbits - q;
    const std::uint64_t w = whole ? radix_window<true>(x.data, t.data_bytes, q)
                                  : radix_window<false>(x.data, t.data_bytes, q);
    const std::uint32_t v = static_cast<std::uint32_t>(w >> 48);
    const frozen_top top = f.top.get()[v];
    p.at = q;
    p.v = v;
    p.mask = limit < 16 ? top.mask & ((std::uint32_t{1} << limit) - 1) : top.mask;
    p.nlong = 0;
    if (top.node == 0 || limit <= 16) return;
    p.nlong = whole ? walk_long<true>(f, x.data, q, limit, top.node - 1, p.longs)
                    : walk_long<false>(f, x.data, q, limit, top.node - 1, p.longs);
}

inline path_step longest_of(const frozen_flex& x, const frozen_path& p) {
    if (p.nlong) return p.longs[p.nlong - 1];
    return short_step(*x.f->t, p.v, static_cast<std::uint32_t>(std::bit_width(p.mask)));
}

// At least the longest match at q (below the input's end).
inline std::uint64_t bound_at(const frozen_flex& x, std::uint64_t q) {
    const std::uint64_t rest = x.nbits - q;
    const radix_trie& t = *x.f->t;
    const std::uint64_t w = radix_window_any(x.data, t.data_bytes, q);
    const frozen_top top = x.f->top.get()[w >> 48];
    if (top.node == 0) {
        // No entry of more than 16 bits starts here: the match is the
        // longest of those of up to 16 bits inside the input.
        const std::uint32_t m = rest < 16 ? top.mask & ((std::uint32_t{1} << rest) - 1) : top.mask;
        return static_cast<std::uint64_t>(std::bit_width(m));
    }
    if (rest <= 32) return rest;
    const std::uint32_t l32 = x.bound->longest32[bound32_slot(static_cast<std::uint32_t>(w >> 32))];
    const std::uint64_t b32 = l32 == 255 ? x.bound->lmax : (l32 < 32 ? 32 : l32);
    return top.longest < b32 ? top.longest : b32;
}

#if BITLEX_FLEX_AVX512
// GCC 12's intrinsics leave the vectors they start from undefined on
// purpose (_mm512_undefined_*), which its own warning takes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
// bound_at(x, pos + l) for l = 1..16 into out[l - 1], w the input's window
// at pos (radix_window_any: the bits at pos + l .. pos + l + 31 are in it
// for every l), all lanes at once; lanes past the input's end are not
// meaningful.
__attribute__((target("avx512f,avx512dq,avx512vl,avx512cd"))) inline void short_bounds(
    const frozen_flex& x, std::uint64_t pos, std::uint64_t w, std::uint32_t* out) {
    // The 32 bits at pos + l: w >> (32 - l).
    const __m512i wv = _mm512_set1_epi64(static_cast<long long>(w));
    const __m512i a0 = _mm512_srlv_epi64(wv, _mm512_setr_epi64(31, 30, 29, 28, 27, 26, 25, 24));
    const __m512i a1 = _mm512_srlv_epi64(wv, _mm512_setr_epi64(23, 22, 21, 20, 19, 18, 17, 16));
    const __m512i w32 = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(a0)),
                                           _mm512_cvtepi64_epi32(a1), 1);
    const __m512i v16 = _mm512_srli_epi32(w32, 16);
    const long long* const top = reinterpret_cast<const long long*>(x.f->top.get());
    const __m512i t0 = _mm512_i32gather_epi64(_mm512_castsi512_si256(v16), top, 8);
    const __m512i t1 = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(v16, 1), top, 8);
    // frozen_top: node in the low 32 bits, then mask and longest.
    const __m512i node = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(t0)),
                                            _mm512_cvtepi64_epi32(t1), 1);
    const __m512i hi =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(t0, 32))),
                           _mm512_cvtepi64_epi32(_mm512_srli_epi64(t1, 32)), 1);
    const __m512i mask = _mm512_and_si512(hi, _mm512_set1_epi32(0xFFFF));
    const __m512i longest = _mm512_srli_epi32(hi, 16);
    // The bits left from pos + l, at most 2^31 - 1.
    const std::uint64_t left = x.nbits - pos;
    const __m512i lanes = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const __m512i rest = _mm512_sub_epi32(
        _mm512_set1_epi32(static_cast<int>(left < 0x7FFFFFFF ? left : 0x7FFFFFFF)), lanes);
    // The entries of up to 16 bits inside the input: all of them from 16
    // bits left on (a shift of 32 or more gives 0).
    const __m512i inside = _mm512_andnot_si512(_mm512_sllv_epi32(_mm512_set1_epi32(-1), rest),
                                               _mm512_set1_epi32(0xFFFF));
    const __m512i short_max =
        _mm512_sub_epi32(_mm512_set1_epi32(32), _mm512_lzcnt_epi32(_mm512_and_si512(mask, inside)));
    // The 32-bit level: the byte at slot, from the aligned word that holds it.
    const __m512i slot =
        _mm512_srli_epi32(_mm512_mullo_epi32(w32, _mm512_set1_epi32(static_cast<int>(0x9E3779B1u))),
                          32 - bound32_bits);
    const __m512i word = _mm512_i32gather_epi32(_mm512_srli_epi32(slot, 2), x.bound->longest32, 4);
    const __m512i l32 = _mm512_and_si512(
        _mm512_srlv_epi32(word, _mm512_slli_epi32(_mm512_and_si512(slot, _mm512_set1_epi32(3)), 3)),
        _mm512_set1_epi32(0xFF));
    const __mmask16 saturated = _mm512_cmpeq_epi32_mask(l32, _mm512_set1_epi32(255));
    const __m512i b32 =
        _mm512_mask_mov_epi32(_mm512_max_epi32(l32, _mm512_set1_epi32(32)), saturated,
                              _mm512_set1_epi32(static_cast<int>(x.bound->lmax)));
    const __mmask16 near_end = _mm512_cmple_epi32_mask(rest, _mm512_set1_epi32(32));
    const __m512i longer = _mm512_mask_mov_epi32(_mm512_min_epi32(longest, b32), near_end, rest);
    const __mmask16 none = _mm512_cmpeq_epi32_mask(node, _mm512_setzero_si512());
    _mm512_storeu_si512(out, _mm512_mask_mov_epi32(longer, none, short_max));
}

// The lanes l - 1 of the short candidates whose length and bound (from
// short_bounds) reach `reach`.
__attribute__((target("avx512f,avx512dq,avx512vl,avx512cd"))) inline std::uint32_t short_reaching(
    const std::uint32_t* bounds, std::uint64_t reach) {
    const __m512i lanes = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const __m512i ends = _mm512_add_epi32(_mm512_loadu_si512(bounds), lanes);
    return _mm512_cmpge_epu32_mask(ends, _mm512_set1_epi32(static_cast<int>(reach)));
}
#pragma GCC diagnostic pop
#endif

}  // namespace frozen_flex_detail

inline std::uint32_t frozen_path_count(const frozen_path& p) {
    return static_cast<std::uint32_t>(radix_popcount(p.mask)) + p.nlong;
}

inline path_step frozen_path_longest(const frozen_flex& x, const frozen_path& p) {
    return frozen_flex_detail::longest_of(x, p);
}

// The path at pos (below the input's end) into s.here.
inline void frozen_path_at(const frozen_flex& x, frozen_flex_scratch& s, std::uint64_t pos) {
    frozen_flex_detail::walk_path(x, pos, s.here);
}

// The flexible pick at s.here (a path of at least one entry); afterwards
// s.here is the path where the pick ends, unless that is the input's end.
inline path_step frozen_flexible_pick(const frozen_flex& x, frozen_flex_scratch& s) {
    using namespace frozen_flex_detail;
    const frozen_path& here = s.here;
    const std::uint64_t pos = here.at;
    const path_step last = longest_of(x, here);
    const std::uint64_t q_last = pos + last.len;
    // The bounds of the short candidates, at once where the vector form
    // runs: their loads go before the walk of the longest one's end.
    std::uint32_t short_bound[16];
#if BITLEX_FLEX_AVX512
    if (x.vector)
        short_bounds(x, pos, radix_window_any(x.data, x.f->t->data_bytes, pos), short_bound);
#endif
    // The longest candidate: its reach, and the next step's path.
    path_step best = last;
    path_step best_after{0, 0};
    bool best_walked = false;
    if (q_last < x.nbits) {
        walk_path(x, q_last, s.best);
        best_after = longest_of(x, s.best);
        best_walked = true;
    }
    std::uint64_t best_reach = last.len + std::uint64_t{best_after.len};
    std::int64_t best_cost = 0;
    bool best_costed = false;
    const auto pair_cost = [&](path_step pick, path_step after) {
        return std::int64_t{x.cost[pick.code]} + (after.len ? x.cost[after.code] : 0);
    };
    // One candidate of `len` bits, its code from `code_of`.
    const auto weigh = [&](std::uint32_t len, auto code_of) {
        const std::uint64_t q = pos + len;
        const std::uint64_t b = x.vector && len <= 16 ? short_bound[len - 1] : bound_at(x, q);
        if (len + b < best_reach) return;
        walk_path(x, q, s.next);
        const path_step after = longest_of(x, s.next);
        const std::uint64_t reach = len + std::uint64_t{after.len};
        if (reach > best_reach) {
            best = path_step{code_of(), static_cast<std::uint16_t>(len)};
            best_reach = reach;
            best_after = after;
            best_costed = false;
            std::swap(s.best, s.next);
            best_walked = true;
            return;
        }
        if (reach < best_reach || !x.cost_ties) return;
        if (!best_costed) {
            best_cost = pair_cost(best, best_after);
            best_costed = true;
        }
        const path_step c{code_of(), static_cast<std::uint16_t>(len)};
        const std::int64_t cost = pair_cost(c, after);
        if (cost < best_cost) {
            best = c;
            best_after = after;
            best_cost = cost;
            std::swap(s.best, s.next);
            best_walked = true;
        }
    };
    // The candidates longest first: the longer entries but the last, then
    // those of up to 16 bits (but the longest when it is the path's last).
    if (here.nlong) {
        for (std::uint32_t i = here.nlong - 1; i-- > 0;) {
            const path_step c = here.longs[i];
            weigh(c.len, [&] { return c.code; });
        }
    }
    std::uint32_t m = here.mask;
    if (!here.nlong) m &= ~(std::uint32_t{1} << (std::bit_width(m) - 1));
#if BITLEX_FLEX_AVX512
    // Only those that reach the best reach so far: it only grows.
    if (x.vector) m &= short_reaching(short_bound, best_reach);
#endif
    while (m) {
        const std::uint32_t l = static_cast<std::uint32_t>(std::bit_width(m));
        m ^= std::uint32_t{1} << (l - 1);
        weigh(l, [&] { return short_step(*x.f->t, here.v, l).code; });
    }
    if (best_walked) std::swap(s.here, s.best);
    return best;
}

}  // namespace bitlex

// The frozen-dictionary matcher of bitlex-r4f: a path-compressed copy of the
// trie, built once when the encoder's dictionary can no longer change.
//
// When it is used. With reset off, a full dictionary stays as it is for the
// rest of the run: every add (main parse and learning passes alike) happens
// only below `dict_cap`, and without reset neither a fill nor a staleness
// re-check resets anything. At the first parse step that finds the
// dictionary full, the token encoder of bitlex-r4f builds this copy and
// from then on matches through it alone; the trie and the prefix tables,
// which nothing reads any more, are released (the counters, `node_count`
// among them, stay). Before that, and in every run with reset on, the
// encoder matches through the 16-bit prefix tables and the trie.
//
// Data structure. Two tables indexed by the 16-bit lookup value v, made in
// place from the prefix tables node16 and best16 (whose array they take
// over): `top_best[v]`, the longest entry of at most 16 bits that v starts
// with (code | length << 16), and `top_node[v]`, the frozen node for the
// trie node whose path is exactly v, or -1 when that node does not exist or
// has no children. A frozen node stands for a trie node at depth 16 or
// deeper that has two children, or one child and a chain above it of
// `frozen_edge_max` bits; it holds one edge per child bit (node n's edges
// are `edges[2n]` and `edges[2n + 1]`, 64 bytes, one cache line when the
// array is mapped). An edge spells the whole unbranching chain below that
// child, up to `frozen_edge_max` bits:
//
//   label    the chain's bits, first (the child's own bit) in bit 63
//   entries  bit 63 - i set when the trie node i + 1 bits down the chain
//            carries an entry; the codes of those entries, in chain order,
//            are codes[codes_at ...]
//   len      bits in the chain, 0 when the child does not exist
//   child    the frozen node where the chain ends, -1 when it ends at a
//            leaf (or the child does not exist)
//
// Nodes are numbered in depth-first order, the 0 side first, so a node's
// 0-child usually lies on the next cache line. `short_codes` answers for
// ranges of fewer than 16 bits: the code carried by the trie node of each
// string s of l = 2..15 bits, at index 2^l + s, 0 for no entry (code 0 is
// the one-bit string 0, so no longer node carries it); the one-bit strings
// are always codes 0 and 1.
//
// Match. With w the input bits from the current depth k, left-aligned in a
// 64-bit word, one edge is taken per step: the edge of w's first bit,
// m = min(countl_zero(w ^ label), len, bits left before `end`) bits of it
// match, the deepest entry among the first m chain nodes (if any) becomes
// the result, and the walk goes on to `child` only when the whole edge
// matched. An input word is one unaligned 8-byte load shifted by at most 7
// bits, so it holds 57 valid bits: hence `frozen_edge_max`. Starts up to
// `fast_last` read whole words (the deepest walk reads 8 bytes at most
// max_entry_len - 1 bits past the start); later starts read the bytes left
// one by one, zero past the input, which the limit to `end` never lets
// count. The result is exactly that of longest_match on the trie: the same
// entries on the same path, the first code a node took on duplicates (the
// trie's own `entry`), and no entry past `end`.
//
// Cost. One dependent load per frozen node on the path (about 2-5 per match
// on text and code, against one per bit past depth 16 in the trie walk),
// from an array of about 50 000 nodes (3 MiB) in place of the 1.5 million
// nodes (18 MiB) of the trie. The build (frozen_build.hpp) visits every trie
// node below depth 16 once; releasing the trie then lowers the run's peak
// memory. This header holds the structure and the match alone, and needs
// nothing of the dictionary.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/alloc.hpp"

namespace bitlex {

inline constexpr std::uint32_t frozen_edge_max = 57;

struct frozen_edge {
    std::uint64_t label;
    std::uint64_t entries;
    std::int32_t child;
    std::uint32_t codes_at;
    std::uint32_t len;
    std::uint32_t spare;
};
static_assert(sizeof(frozen_edge) == 32);

struct frozen_trie {
    std::int32_t* top_node;   // 65536, null until built; the start of the tables' array
    std::uint32_t* top_best;  // 65536
    frozen_edge* edges;       // 2 * node_count edges
    std::uint16_t* codes;
    std::uint16_t* short_codes;  // 65536: index 2^l + s (l >= 2), the code or 0 for none
    std::uint64_t node_count;
    std::uint64_t data_bytes;  // bytes of the input that every match reads from
    std::uint64_t fast_last;   // last start bit whose walk reads only whole words inside it
    bool fast;                 // false when the input is too short for any such start
};

// The input's 64 bits from bit position p on, first in bit 63, of which the
// first 57 are valid. `whole`: the 8 bytes from byte p / 8 lie inside the
// input; else only those before byte `bytes` are read, the rest taken as 0.
template <bool whole>
inline std::uint64_t frozen_window(const std::uint8_t* data, std::uint64_t bytes, std::uint64_t p) {
    std::uint64_t w = 0;
    const std::uint64_t at = p >> 3;
    if constexpr (whole) {
        (void)bytes;
        std::memcpy(&w, data + at, sizeof w);
        w = __builtin_bswap64(w);
    } else {
        for (std::uint64_t i = 0; i < 8; ++i) w = (w << 8) | (at + i < bytes ? data[at + i] : 0);
    }
    return w << (p & 7);
}

// Set bits of x. std::popcount becomes a library call on the baseline x86-64
// target; this stays inline.
inline std::uint64_t frozen_popcount(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
}

// The walk for a range of at least 16 bits.
template <bool whole>
inline void frozen_walk(const frozen_trie& f, const std::uint8_t* data, std::uint64_t end,
                        std::uint64_t start, std::int32_t& code, std::int32_t& len) {
    const std::uint64_t bytes = f.data_bytes;
    const std::uint64_t limit = end - start;
    const std::uint64_t v = frozen_window<whole>(data, bytes, start) >> 48;
    std::int32_t node = f.top_node[v];
    std::uint64_t k = 16;
    std::uint64_t best_len = 0;
    std::uint64_t best_hits = 0;  // entries matched on the last edge that had any
    std::uint64_t best_at = 0;    // that edge's codes_at
    while (node >= 0) {
        assert(static_cast<std::uint64_t>(node) < f.node_count);
        const std::uint64_t w = frozen_window<whole>(data, bytes, start + k);
        const frozen_edge& e = f.edges[2 * static_cast<std::uint64_t>(node) + (w >> 63)];
        std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(w ^ e.label));
        if (m > e.len) m = e.len;
        if (m > limit - k) m = limit - k;
        // The entries among the first m chain nodes; m < 64, so the mask is defined.
        const std::uint64_t hit = e.entries & ~(~std::uint64_t{0} >> m);
        if (hit) {
            best_len = k + 64 - static_cast<std::uint64_t>(std::countr_zero(hit));
            best_hits = hit;
            best_at = e.codes_at;
        }
        if (m < e.len) break;
        k += e.len;
        node = e.child;
    }
    if (best_hits) {
        code = f.codes[best_at + frozen_popcount(best_hits) - 1];
        len = static_cast<std::int32_t>(best_len);
    } else {
        code = static_cast<std::int32_t>(f.top_best[v] & 0xFFFF);
        len = static_cast<std::int32_t>(f.top_best[v] >> 16);
    }
}

// Same contract as longest_match, on the frozen copy of the trie.
inline void frozen_match(const frozen_trie& f, const std::uint8_t* data, std::uint64_t end,
                         std::uint64_t start, std::int32_t& code, std::int32_t& len) {
    if (start >= end) {
        code = -1;
        len = 0;
        return;
    }
    const std::uint64_t limit = end - start;
    if (limit >= 16) {
        if (f.fast && start <= f.fast_last)
            frozen_walk<true>(f, data, end, start, code, len);
        else
            frozen_walk<false>(f, data, end, start, code, len);
        return;
    }
    // Fewer than 16 bits: the longest string of at most `limit` bits with an
    // entry, down to the first bit, which is always one.
    const std::uint64_t w = frozen_window<false>(data, f.data_bytes, start);
    for (std::uint64_t l = limit; l >= 2; --l) {
        const std::uint16_t c = f.short_codes[(std::uint64_t{1} << l) | (w >> (64 - l))];
        if (c != 0) {
            code = c;
            len = static_cast<std::int32_t>(l);
            return;
        }
    }
    code = static_cast<std::int32_t>(w >> 63);
    len = 1;
}

inline void frozen_release(frozen_trie& f) {
    release(f.top_node);
    release(f.edges);
    release(f.codes);
    release(f.short_codes);
    f = frozen_trie{};
}

}  // namespace bitlex

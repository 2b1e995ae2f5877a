// The skip table of a settled path-compressed trie (radix_trie.hpp): where
// a walk stands after the first radix_skip_bits bits of its range, for every
// string of that many bits that the trie's chains spell without a break.
//
// What a slot holds. Walking the string s of K = radix_skip_bits bits from
// the top table, the walk takes every chain that ends at depth K or above
// whole (s agrees with all of it) and stops before the chain that crosses
// depth K, at a node of depth < K, or at the node of depth K where a chain
// ended, or nowhere (a leaf chain ended exactly at depth K). The slot of s
// holds that node (plus one, 0 for nowhere), its depth and the longest entry
// on those chains and among the entries of at most 16 bits. A walk from the
// slot is the walk from the top from there on, step for step; strings that
// leave the trie above depth K have no slot and are walked from the top.
//
// Layout. Open addressing with linear probing over a power of two of slots,
// at most half of them used, indexed by the high bits of a multiplicative
// hash of s: slots of 8 bytes {s, node + 1 and depth} (eight to a cache
// line, so that a probe mostly reads one line), the longest entries in an
// array after them in the same block (read only by the walks that find no deeper entry), and
// a bitmap of the strings' first 20 bits (128 KiB), so that most walks that
// would find no slot do not probe.
//
// Cost. Made once the dictionary is full, when a sample of greedy steps
// says enough walks would start from a slot (radix_skip_pays), by a walk of
// the trie's nodes above depth K (twice: once to count the strings, once to
// place them); 12 bytes a slot, under a megabyte for a dictionary of 2^16
// entries.
#pragma once

#include <bit>
#include <cstdint>

#include "bitlex/alloc.hpp"
#include "core/radix_trie.hpp"

namespace bitlex {

namespace radix_detail {

// Calls emit(key, node + 1, depth, best) for each string of the table.
template <class emit_fn>
void skip_strings(const radix_trie& t, emit_fn emit) {
    constexpr std::uint32_t K = radix_skip_bits;
    struct pending {
        std::uint64_t path;  // the bits from depth 0 to `depth`, first in bit 63
        std::uint32_t node;
        std::uint32_t depth;
        std::uint32_t best;
    };
    // Depth grows by at least one a level below 16, so K - 16 levels, each
    // pushing at most one node besides the one it takes on.
    pending stack[2 * (K - 16) + 2];
    for (std::uint32_t v = 0; v < 65536; ++v) {
        if (t.top[v].node == 0) continue;
        std::uint32_t sp = 0;
        stack[sp++] = pending{std::uint64_t{v} << 48, t.top[v].node - 1, 16,
                              t.top[v].best ^ radix_root_best(v)};
        while (sp > 0) {
            const pending p = stack[--sp];
            for (std::uint64_t side = 0; side < 2; ++side) {
                const std::uint64_t i = 2 * std::uint64_t{p.node} + side;
                const radix_edge& e = t.edges[i];
                const std::uint32_t len = edge_len(e);
                if (len == 0) continue;
                const std::uint64_t path = p.path | (e.label >> p.depth);
                const std::uint32_t end = p.depth + len;
                if (end > K) {
                    emit(static_cast<std::uint32_t>(path >> (64 - K)), p.node + 1, p.depth, p.best);
                    continue;
                }
                std::uint32_t best = p.best;
                if (const std::uint64_t hits = t.entries[i]) {
                    const std::uint32_t deepest =
                        p.depth + 64 - static_cast<std::uint32_t>(std::countr_zero(hits));
                    best = t.codes[edge_codes(e) + radix_popcount(hits) - 1] | deepest << 16;
                }
                const std::uint32_t child = static_cast<std::uint32_t>(e.child + 1);
                if (end == K)
                    emit(static_cast<std::uint32_t>(path >> (64 - K)), child, end, best);
                else if (child != 0)
                    stack[sp++] = pending{path, child - 1, end, best};
            }
        }
    }
}

// How deep the input from bit `start` (at most t.fast_last) runs along the
// trie's chains, counted up to radix_skip_bits.
inline std::uint64_t skip_reach(const radix_trie& t, const std::uint8_t* data,
                                std::uint64_t start) {
    const std::uint32_t v =
        static_cast<std::uint32_t>(radix_window<true>(data, t.data_bytes, start) >> 48);
    std::int64_t node = static_cast<std::int64_t>(t.top[v].node) - 1;
    std::uint64_t k = 16;
    while (node >= 0 && k < radix_skip_bits) {
        const std::uint64_t w = radix_window<true>(data, t.data_bytes, start + k);
        const radix_edge& e = t.edges[2 * static_cast<std::uint64_t>(node) + (w >> 63)];
        const std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(w ^ e.label));
        if (m < edge_len(e)) return k + m;
        k += edge_len(e);
        node = e.child;
    }
    return k;
}

}  // namespace radix_detail

// How many of skip_samples greedy steps must start deep enough for a slot
// for the table to pay (its build, its fresh memory, the probes that find
// nothing): on prose and source code about half of the steps do and the
// parse gains 3-7 %, on XML and machine code a fifth to a third, on random
// bytes none, and there it lost 2-8 %.
inline constexpr std::uint32_t skip_samples = 4096;
inline constexpr std::uint32_t skip_stretches = 128;
inline constexpr std::uint32_t skip_pays = skip_samples * 40 / 100;

// Whether a skip table pays for the walks from bit `from` of `data` (the
// trie's input) on: greedy steps in stretches spread over the rest of the
// input (a parse from any start soon takes the true parse's steps, which
// lie deeper in the trie than arbitrary bits do), counted when they reach
// radix_skip_bits deep. Never on a rest too short to sample.
inline bool radix_skip_pays(const radix_trie& t, const std::uint8_t* data, std::uint64_t from) {
    assert(t.settled && !t.skip);
    if (!data || !t.fast || from > t.fast_last || t.fast_last - from < 64 * skip_samples)
        return false;
    std::uint32_t deep = 0;
    const std::uint64_t stretch = skip_samples / skip_stretches;
    for (std::uint64_t s = 0; s < skip_stretches; ++s) {
        std::uint64_t p = (from + (t.fast_last - from) / skip_stretches * s) & ~std::uint64_t{7};
        for (std::uint64_t i = 0; i < stretch && p <= t.fast_last; ++i) {
            deep += radix_detail::skip_reach(t, data, p) >= radix_skip_bits;
            p += static_cast<std::uint64_t>(radix_walk<true>(t, data, p, 8 * t.data_bytes).len);
        }
    }
    return deep >= skip_pays;
}

// Gives a settled trie its skip table.
inline void radix_skip_build(radix_trie& t) {
    assert(t.settled && !t.skip);
    std::uint64_t count = 0;
    radix_detail::skip_strings(
        t, [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { count += 1; });
    std::uint32_t log2 = 4;
    while ((std::uint64_t{1} << log2) < 2 * count) ++log2;
    const std::uint64_t slots = std::uint64_t{1} << log2;
    const std::uint64_t mask = slots - 1;
    const std::uint32_t shift = 64 - log2;
    // The slots and the longest entries in one block: a block of its own
    // each would take a huge page each, cleared whole on its first touch.
    static_assert(sizeof(radix_skip_slot) % sizeof(std::uint32_t) == 0);
    owned_array<radix_skip_slot> skip(alloc_zeroed<radix_skip_slot>(
        slots + slots * sizeof(std::uint32_t) / sizeof(radix_skip_slot)));
    std::uint32_t* const best_of = reinterpret_cast<std::uint32_t*>(skip.get() + slots);
    owned_array<std::uint64_t> has(alloc_zeroed<std::uint64_t>(std::uint64_t{1} << 14));
    radix_detail::skip_strings(
        t, [&](std::uint32_t key, std::uint32_t node, std::uint32_t depth, std::uint32_t best) {
            std::uint64_t h = radix_skip_hash(key, shift);
            while (skip.get()[h].at != 0) h = (h + 1) & mask;
            skip.get()[h] = radix_skip_slot{key, radix_skip_at(node, depth)};
            best_of[h] = best;
            has.get()[key >> 18] |= std::uint64_t{1} << (key >> 12 & 63);
        });
    t.skip = skip.release();
    t.skip_best = best_of;
    t.skip_has = has.release();
    t.skip_mask = mask;
    t.skip_shift = shift;
}

}  // namespace bitlex

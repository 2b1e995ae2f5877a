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
// nodes (18 MiB) of the trie. The build visits every trie node below depth
// 16 once; releasing the trie then lowers the run's peak memory.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/alloc.hpp"
#include "core/round_profile.hpp"

namespace bitlex {

template <round_profile P>
struct dict_state;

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

// Builds the frozen copy of the trie that the root reaches, for matches in an
// input of `data_bits` bits, on the prefix tables (which describe the trie
// down to depth 16 and become the top tables), and releases the trie.
template <round_profile P>
void frozen_build(dict_state<P>& d, std::uint64_t data_bits) {
    frozen_trie& f = d.tables.frozen;
    const auto* nodes = d.trie.nodes;
    owned_array<std::uint16_t> short_codes(alloc_zeroed<std::uint16_t>(65536));
    {
        // Depth-first over the trie down to depth 15: node, depth, string.
        struct place {
            std::int32_t node;
            std::uint32_t depth;
            std::uint32_t bits;
        };
        place stack[32];
        std::uint32_t sp = 0;
        stack[sp++] = place{0, 0, 0};
        while (sp > 0) {
            const place p = stack[--sp];
            if (p.depth >= 2 && nodes[p.node].entry >= 0)
                short_codes.get()[(1u << p.depth) | p.bits] =
                    static_cast<std::uint16_t>(nodes[p.node].entry);
            if (p.depth == 15) continue;
            for (unsigned b = 0; b < 2; ++b) {
                const std::int32_t c = b ? nodes[p.node].child1 : nodes[p.node].child0;
                if (c >= 0) stack[sp++] = place{c, p.depth + 1, (p.bits << 1) | b};
            }
        }
    }
    // The top tables in place of the prefix tables: best16 rewritten at once,
    // node16 (the depth-16 trie node) as the edges are made below.
    std::int32_t* const top_node = d.tables.node16;
    auto* const top_best = reinterpret_cast<std::uint32_t*>(d.tables.best16);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const std::int32_t best = prefix_best16(d, v);
        top_best[v] = static_cast<std::uint32_t>(best) |
                      static_cast<std::uint32_t>(d.entries[best].length) << 16;
        top_node[v] = prefix_node16(d, v);
    }
    d.tables.node16 = nullptr;  // the array is the frozen trie's from here on
    d.tables.best16 = nullptr;
    d.tables.f16 = nullptr;
    f.top_node = top_node;
    f.top_best = top_best;

    owned_array<std::uint16_t> codes(alloc_array<std::uint16_t>(d.dict_cap < 3 ? 3 : d.dict_cap));
    std::uint64_t cap = 1024;
    owned_array<frozen_edge> edges(alloc_array<frozen_edge>(2 * cap));
    std::uint64_t count = 0;
    std::uint32_t codes_used = 0;

    // Pending trie nodes whose frozen node is still to be made, with where
    // its index goes: a top record (v) or an edge (2n + b), told apart by
    // `into_top`. Depth-first, so the stack holds at most one pending
    // sibling per level of the compressed tree below one depth-16 node.
    struct pending {
        std::int32_t trie_node;
        std::uint32_t into;
        bool into_top;
    };
    std::uint64_t stack_cap = 256;
    owned_array<pending> stack(alloc_array<pending>(stack_cap));
    std::uint64_t sp = 0;

    for (std::uint32_t v = 0; v < 65536; ++v) {
        const std::int32_t n16 = top_node[v];
        top_node[v] = -1;
        if (n16 < 0 || (nodes[n16].child0 < 0 && nodes[n16].child1 < 0)) continue;
        stack.get()[sp++] = pending{n16, v, true};
        while (sp > 0) {
            const pending p = stack.get()[--sp];
            if (count == cap) {
                cap *= 2;
                frozen_edge* grown = grow_array(edges.get(), 2 * cap);
                (void)edges.release();  // moved by the reallocation
                edges.reset(grown);
            }
            const std::int32_t n = static_cast<std::int32_t>(count++);
            if (p.into_top)
                top_node[p.into] = n;
            else
                edges.get()[p.into].child = n;
            std::int32_t ends[2] = {-1, -1};
            for (unsigned b = 0; b < 2; ++b) {
                // The chain in locals, the edge written once at its end.
                std::uint64_t label = 0, entries = 0;
                std::uint32_t len = 0;
                const std::uint32_t codes_at = codes_used;
                std::int32_t z = b ? nodes[p.trie_node].child1 : nodes[p.trie_node].child0;
                std::uint64_t bit = b;
                while (z >= 0) {
                    __builtin_prefetch(nodes + z + 24);
                    const auto nz = nodes[z];
                    label |= bit << (63 - len);
                    if (nz.entry >= 0) {
                        entries |= std::uint64_t{1} << (63 - len);
                        codes.get()[codes_used++] = static_cast<std::uint16_t>(nz.entry);
                    }
                    len += 1;
                    if ((nz.child0 >= 0) == (nz.child1 >= 0) || len == frozen_edge_max) {
                        if (nz.child0 >= 0 || nz.child1 >= 0) {
                            ends[b] = z;
                            // Its chains are walked later: fetch their starts now.
                            __builtin_prefetch(nodes + (nz.child0 >= 0 ? nz.child0 : 0));
                            __builtin_prefetch(nodes + (nz.child1 >= 0 ? nz.child1 : 0));
                        }
                        break;
                    }
                    bit = nz.child1 >= 0;
                    // The one child, c0 or c1 with the other -1. Chains lie
                    // almost always in consecutive nodes, so z + 1 is taken
                    // on a predicted branch rather than after the load.
                    const std::int32_t c = nz.child0 ^ nz.child1 ^ -1;
                    std::int32_t next = z + 1;
                    if (__builtin_expect(c == next, 1))
                        asm("" : "+r"(next));  // keeps the compiler from using c here
                    else
                        next = c;
                    z = next;
                }
                edges.get()[2 * static_cast<std::uint64_t>(n) + b] =
                    frozen_edge{label, entries, -1, codes_at, len, 0};
            }
            // The 1 side first onto the stack, so that the 0 side comes next.
            if (sp + 2 > stack_cap) {
                stack_cap *= 2;
                pending* grown = grow_array(stack.get(), stack_cap);
                (void)stack.release();
                stack.reset(grown);
            }
            for (int b = 1; b >= 0; --b)
                if (ends[b] >= 0)
                    stack.get()[sp++] =
                        pending{ends[b],
                                static_cast<std::uint32_t>(2 * static_cast<std::uint64_t>(n)) +
                                    static_cast<std::uint32_t>(b),
                                false};
        }
    }

    const std::uint64_t margin = static_cast<std::uint64_t>(d.counters.max_entry_len) + 64;
    f.fast = data_bits >= margin;
    f.fast_last = f.fast ? data_bits - margin : 0;
    f.data_bytes = data_bits / 8;
    f.node_count = count;
    f.edges = edges.release();
    f.codes = codes.release();
    f.short_codes = short_codes.release();
    release(d.trie.nodes);
    d.trie.nodes = nullptr;
    d.trie.node_cap = 0;
}

}  // namespace bitlex

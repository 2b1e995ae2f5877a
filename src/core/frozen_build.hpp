// The build of the frozen trie (frozen_trie.hpp) from a full dictionary of
// bitlex-r4f that has reset off, in four steps:
//
//   1. short_codes: the codes of the strings of 2..15 bits, one walk of the
//      trie down to depth 15;
//   2. the top tables, made in place from the prefix tables, which describe
//      the trie down to depth 16: best16 becomes top_best (code and length),
//      node16 the depth-16 trie nodes that the next step turns into frozen
//      nodes;
//   3. the frozen nodes and their edges below each depth-16 node, depth
//      first, the 0 side first, each edge one walk down an unbranching chain
//      of the trie (frozen_chain);
//   4. the limits of the fast match for the input, and the trie released.
//
// It reads the dictionary, its trie and its prefix tables, so it lives here,
// above all three, rather than with the structure it builds. The steps stay
// out of line: inlined into one body, their loops cost each other registers
// (7 % more instructions for the build on a 3 MB text).
#pragma once

#include <cassert>
#include <cstdint>

#include "core/alloc.hpp"
#include "core/dict.hpp"
#include "core/frozen_trie.hpp"
#include "core/prefix_tables.hpp"

namespace bitlex {

// Step 1: the code carried by the trie node of each string s of l = 2..15
// bits, at index 2^l + s (0 for none). The walk keeps at most one pending
// sibling per level, so its stack stays below 2 + 15 places.
template <round_profile P>
[[gnu::noinline]] owned_array<std::uint16_t> frozen_short_codes(const dict_state<P>& d) {
    const trie_node* const nodes = d.trie.nodes;
    owned_array<std::uint16_t> short_codes(alloc_zeroed<std::uint16_t>(65536));
    struct place {
        std::int32_t node;
        std::uint32_t depth;
        std::uint32_t bits;
    };
    constexpr std::uint32_t stack_places = 32;
    place stack[stack_places];
    std::uint32_t sp = 0;
    stack[sp++] = place{0, 0, 0};
    while (sp > 0) {
        const place p = stack[--sp];
        if (p.depth >= 2 && nodes[p.node].entry >= 0)
            short_codes.get()[(1u << p.depth) | p.bits] =
                static_cast<std::uint16_t>(nodes[p.node].entry);
        if (p.depth == 15) continue;
        assert(sp + 2 <= stack_places);
        for (unsigned b = 0; b < 2; ++b) {
            const std::int32_t c = b ? nodes[p.node].child1 : nodes[p.node].child0;
            if (c >= 0) stack[sp++] = place{c, p.depth + 1, (p.bits << 1) | b};
        }
    }
    return short_codes;
}

// Step 2: the top tables in place of the prefix tables, whose array the
// frozen trie takes over: best16 rewritten at once, node16 left holding the
// depth-16 trie nodes (-1 for none) for step 3.
template <round_profile P>
[[gnu::noinline]] void frozen_take_tables(dict_state<P>& d, frozen_trie& f) {
    std::int32_t* const top_node = d.tables.node16;
    auto* const top_best = reinterpret_cast<std::uint32_t*>(d.tables.best16);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const std::int32_t best = prefix_best16(d, v);
        assert(best >= 0 && static_cast<std::uint32_t>(best) < d.dict_entries);
        top_best[v] = static_cast<std::uint32_t>(best) |
                      static_cast<std::uint32_t>(d.entries[best].length) << 16;
        top_node[v] = prefix_node16(d, v);
    }
    d.tables.node16 = nullptr;  // the array is the frozen trie's from here on
    d.tables.best16 = nullptr;
    d.tables.f16 = nullptr;
    f.top_node = top_node;
    f.top_best = top_best;
}

// The edge of child bit b of trie node `from`: the unbranching chain below
// that child, up to frozen_edge_max bits, its entries' codes appended to
// codes at codes_used. `end` receives the trie node where the chain ends when
// the walk must go on below it, else -1.
inline frozen_edge frozen_chain(const trie_node* nodes, std::int32_t from, unsigned b,
                                std::uint16_t* codes, std::uint32_t& codes_used,
                                std::int32_t& end) {
    // The chain in locals, the edge written once at its end.
    std::uint64_t label = 0, entries = 0;
    std::uint32_t len = 0;
    const std::uint32_t codes_at = codes_used;
    std::int32_t z = b ? nodes[from].child1 : nodes[from].child0;
    std::uint64_t bit = b;
    end = -1;
    while (z >= 0) {
        __builtin_prefetch(nodes + z + 24);
        const trie_node nz = nodes[z];
        label |= bit << (63 - len);
        if (nz.entry >= 0) {
            entries |= std::uint64_t{1} << (63 - len);
            codes[codes_used++] = static_cast<std::uint16_t>(nz.entry);
        }
        len += 1;
        if ((nz.child0 >= 0) == (nz.child1 >= 0) || len == frozen_edge_max) {
            if (nz.child0 >= 0 || nz.child1 >= 0) {
                end = z;
                // Its chains are walked later: fetch their starts now.
                __builtin_prefetch(nodes + (nz.child0 >= 0 ? nz.child0 : 0));
                __builtin_prefetch(nodes + (nz.child1 >= 0 ? nz.child1 : 0));
            }
            break;
        }
        bit = nz.child1 >= 0;
        // The one child, c0 or c1 with the other -1; chains lie almost always
        // in consecutive nodes.
        z = trie_next_node(z, nz.child0 ^ nz.child1 ^ -1);
    }
    return frozen_edge{label, entries, -1, codes_at, len, 0};
}

// Grows an owned array to `count` elements, keeping its contents.
template <class T>
void grow_owned(owned_array<T>& a, std::uint64_t count) {
    T* grown = grow_array(a.get(), count);
    (void)a.release();  // moved by the reallocation
    a.reset(grown);
}

// Step 3: the frozen nodes and edges below every depth-16 node that has
// children, numbered depth first, the 0 side first; top_node then names each
// value's frozen node (or -1).
template <round_profile P>
[[gnu::noinline]] void frozen_edges(const dict_state<P>& d, frozen_trie& f) {
    const trie_node* const nodes = d.trie.nodes;
    std::int32_t* const top_node = f.top_node;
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
                grow_owned(edges, 2 * cap);
            }
            const std::int32_t n = static_cast<std::int32_t>(count++);
            if (p.into_top)
                top_node[p.into] = n;
            else
                edges.get()[p.into].child = n;
            std::int32_t ends[2];
            for (unsigned b = 0; b < 2; ++b) {
                edges.get()[2 * static_cast<std::uint64_t>(n) + b] =
                    frozen_chain(nodes, p.trie_node, b, codes.get(), codes_used, ends[b]);
                assert(codes_used <= (d.dict_cap < 3 ? 3 : d.dict_cap));
            }
            // The 1 side first onto the stack, so that the 0 side comes next.
            if (sp + 2 > stack_cap) {
                stack_cap *= 2;
                grow_owned(stack, stack_cap);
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
    f.node_count = count;
    f.edges = edges.release();
    f.codes = codes.release();
}

// Builds the frozen copy of the trie that the root reaches, for matches in an
// input of `data_bits` bits, on the prefix tables (which become its top
// tables), and releases the trie.
template <round_profile P>
void frozen_build(dict_state<P>& d, std::uint64_t data_bits) {
    static_assert(P.prefix_tables);
    assert(d.tables.node16 && d.trie.nodes && !d.tables.frozen.top_node);
    frozen_trie& f = d.tables.frozen;
    owned_array<std::uint16_t> short_codes = frozen_short_codes(d);
    frozen_take_tables(d, f);
    frozen_edges(d, f);
    const std::uint64_t margin = static_cast<std::uint64_t>(d.counters.max_entry_len) + 64;
    f.fast = data_bits >= margin;
    f.fast_last = f.fast ? data_bits - margin : 0;
    f.data_bytes = data_bits / 8;
    f.short_codes = short_codes.release();
    release(d.trie.nodes);
    d.trie.nodes = nullptr;
    d.trie.node_cap = 0;
}

}  // namespace bitlex

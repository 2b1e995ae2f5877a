// A read-only copy of bitlex-r4f's settled path-compressed trie
// (radix_trie.hpp) for the parses that walk a frozen dictionary over and
// over (the least-cost blocks, the flexible parse of a full dictionary),
// laid out so that a walk touches as few cache lines as it can. Made once
// the dictionary is full without reset; the trie it is made from stays, and
// its tables of short codes and chain codes are read through it.
//
//   top[v]     for each 16-bit lookup value v: the node at depth 16 plus one
//              (0 for none), `mask`, bit l - 1 set when the string of v's
//              first l bits (l = 1..16) is an entry (the one-bit strings
//              always are), and the length of the longest entry that starts
//              with v (`longest`: at most 16 without a node), a bound on any
//              match there
//   sides[i]   chain i = 2 * node + bit as the trie's edges[i] and
//              entries[i] together: the label, the entries along it, the
//              child, its length and where its codes start in the trie's
//              code lists; 32 bytes, so that a node's two sides fill one
//              cache line
//
// Chains, children and code lists are the trie's, index for index.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

#include "bitlex/alloc.hpp"
#include "core/radix_trie.hpp"

namespace bitlex {

struct frozen_top {
    std::uint32_t node;  // node + 1, 0 for none
    std::uint16_t mask;
    std::uint16_t longest;
};

struct frozen_side {
    std::uint64_t label;
    std::uint64_t entries;
    std::int32_t child;
    std::uint32_t len;
    std::uint32_t codes_at;
    std::uint32_t unused;
};
static_assert(sizeof(frozen_side) == 32);

struct frozen_trie {
    const radix_trie* t = nullptr;
    owned_array<frozen_top> top;
    owned_array<frozen_side> sides;
};

// How many of a chain's elen bits (at most radix_edge_max) the input word w
// (the bits from the chain's first on, the first in bit 63) agrees with.
inline std::uint64_t frozen_agree(std::uint64_t w, std::uint64_t label, std::uint64_t elen) {
    // The low bit set: w ^ label has a set bit, and the count is at most 63,
    // past any chain's length.
    const std::uint64_t m = static_cast<std::uint64_t>(__builtin_clzll((w ^ label) | 1));
    return m < elen ? m : elen;
}

// Whether every window of a walk from bit q lies inside the input, so that
// it needs no check against the input's end: a walk reads at most lmax bits
// past q, and radix_trie's fast_last keeps lmax + 64 bits from the end.
inline bool frozen_walk_whole(const radix_trie& t, std::uint64_t q) {
    return t.fast && q <= t.fast_last;
}

// The copy of a settled trie.
inline frozen_trie make_frozen_trie(const radix_trie& t) {
    assert(t.settled);
    frozen_trie f;
    f.t = &t;
    f.top.reset(alloc_array<frozen_top>(65536));
    // Nodes still to visit below a depth-16 node, with their depth.
    struct pending {
        std::int64_t node;
        std::uint32_t depth;
    };
    std::uint64_t stack_cap = 256;
    owned_array<pending> stack(alloc_array<pending>(stack_cap));
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const std::uint32_t short_max = (t.top[v].best ^ radix_root_best(v)) >> 16;
        std::uint32_t m = 1;
        for (std::uint32_t l = 2; l <= short_max; ++l)
            m |= std::uint32_t{t.short_codes[(std::uint32_t{1} << l) | (v >> (16 - l))] != 0}
                 << (l - 1);
        std::uint32_t longest = short_max;
        std::uint64_t sp = 0;
        if (t.top[v].node) stack.get()[sp++] = pending{std::int64_t{t.top[v].node} - 1, 16};
        while (sp > 0) {
            const pending q = stack.get()[--sp];
            if (sp + 2 > stack_cap) {
                stack_cap *= 2;
                pending* grown = grow_array(stack.get(), stack_cap);
                (void)stack.release();  // moved by the reallocation
                stack.reset(grown);
            }
            for (std::uint64_t side = 0; side < 2; ++side) {
                const std::uint64_t i = 2 * static_cast<std::uint64_t>(q.node) + side;
                const radix_edge& e = t.edges[i];
                if (edge_len(e) == 0) continue;
                if (t.entries[i]) {
                    const std::uint32_t deepest =
                        q.depth + 64 - static_cast<std::uint32_t>(std::countr_zero(t.entries[i]));
                    if (deepest > longest) longest = deepest;
                }
                if (e.child >= 0) stack.get()[sp++] = pending{e.child, q.depth + edge_len(e)};
            }
        }
        f.top.get()[v] = frozen_top{t.top[v].node, static_cast<std::uint16_t>(m),
                                    static_cast<std::uint16_t>(longest)};
    }
    const std::uint64_t count = 2 * (t.node_count ? t.node_count : 1);
    f.sides.reset(alloc_array<frozen_side>(count));
    for (std::uint64_t i = 0; i < 2 * t.node_count; ++i) {
        const radix_edge& e = t.edges[i];
        f.sides.get()[i] =
            frozen_side{e.label, t.entries[i], e.child, edge_len(e), edge_codes(e), 0};
    }
    return f;
}

}  // namespace bitlex

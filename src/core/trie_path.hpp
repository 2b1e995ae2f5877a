// The input's trie path: every entry whose string is a prefix of the input
// from a given bit, shortest first. A non-greedy parse may take any of them
// (the decoder rebuilds the dictionary from whatever codes it is given); the
// longest is the longest match.
//
// A path is written into an array of `path_step`s, one per entry on it, in
// increasing length: at most one entry per length, so at most lmax steps
// (max_path_steps for any run). Codes 0 and 1 are the one-bit strings, so a
// range of at least one bit has a path of at least one step.
//
// This file holds the path of the binary trie, one trie step per bit: the
// path of the programs that walk the trie and the reference for the other
// matchers' paths (radix_path.hpp), which tests hold to it.
#pragma once

#include <cstdint>

#include "bitlex/limits.hpp"
#include "core/dict.hpp"

namespace bitlex {

struct path_step {
    std::uint16_t code;
    std::uint16_t len;  // bits, 1..lmax

    friend constexpr bool operator==(const path_step&, const path_step&) = default;
};

inline constexpr std::uint32_t max_path_steps = max_entry_bits;

// The entries on the binary trie's path through the bits [start, end) of
// data, shortest first, into out (room for max_path_steps, or lmax); returns
// their number (0 for an empty range).
template <round_profile P>
inline std::uint32_t trie_path(const dict_state<P>& d, const std::uint8_t* data,
                               std::uint64_t start, std::uint64_t end, path_step* out) {
    const trie_node* nodes = d.trie.nodes;
    std::uint32_t n = 0;
    std::int32_t node = 0;
    for (std::uint64_t i = start; i < end; ++i) {
        const std::int32_t c = bit_at(data, i) ? nodes[node].child1 : nodes[node].child0;
        if (c < 0) break;
        node = trie_next_node(node, c);
        const std::int32_t e = nodes[node].entry;
        if (e >= 0) {
            assert(n < max_path_steps);
            out[n++] =
                path_step{static_cast<std::uint16_t>(e), static_cast<std::uint16_t>(i - start + 1)};
        }
    }
    return n;
}

}  // namespace bitlex

// The input's trie path (trie_path.hpp) through the path-compressed trie of
// the bitlex-r4f encoder (radix_trie.hpp): every entry whose string is a
// prefix of the input from a given bit, shortest first, exactly as the
// binary trie's walk gives them on the same dictionary.
//
// Entries of up to 16 bits come from the tables: the one-bit strings are
// codes 0 and 1, the longest entry of at most 16 bits that the lookup value
// starts with bounds the rest (top[v].best), and short_codes holds each
// string of 2..16 bits. Below depth 16 the walk takes one chain per step as
// the match does, and every entry among the chain nodes that agree with the
// input is a step of the path, its code the next one of the chain's list.
#pragma once

#include <bit>
#include <cstdint>

#include "core/radix_trie.hpp"
#include "core/trie_path.hpp"

namespace bitlex {

namespace radix_detail {

// The steps below depth 16, from the node at depth 16 (node >= 0).
template <bool whole>
inline std::uint32_t path_below16(const radix_trie& t, const std::uint8_t* data,
                                  std::uint64_t start, std::uint64_t limit, std::int64_t node,
                                  path_step* out, std::uint32_t n) {
    const std::uint64_t bytes = t.data_bytes;
    std::uint64_t k = 16;
    while (node >= 0) {
        const std::uint64_t w = radix_window<whole>(data, bytes, start + k);
        const std::uint64_t i = 2 * static_cast<std::uint64_t>(node) + (w >> 63);
        const radix_edge e = t.edges[i];
        const std::uint64_t elen = edge_len(e);
        std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(w ^ e.label));
        if (m > elen) m = elen;
        if (m > limit - k) m = limit - k;
        std::uint64_t hit = t.entries[i] & radix_top_mask(static_cast<std::uint32_t>(m));
        const std::uint16_t* codes = t.codes + edge_codes(e);
        while (hit) {
            const int b = std::countl_zero(hit);  // the entry b + 1 bits down the chain
            out[n++] = path_step{*codes++, static_cast<std::uint16_t>(k + b + 1)};
            hit &= ~(std::uint64_t{1} << (63 - b));
        }
        if (m < elen) break;
        k += elen;
        node = e.child;
    }
    return n;
}

}  // namespace radix_detail

// The entries on the path through the bits [start, end) of the run's input,
// shortest first, into out (room for max_path_steps); returns their number.
inline std::uint32_t radix_path(const radix_trie& t, const std::uint8_t* data, std::uint64_t start,
                                std::uint64_t end, path_step* out) {
    if (start >= end) return 0;
    const std::uint64_t limit = end - start;
    const std::uint64_t w = radix_window_any(data, t.data_bytes, start);
    out[0] = path_step{static_cast<std::uint16_t>(w >> 63), 1};
    std::uint32_t n = 1;
    std::uint64_t short_max = limit < 16 ? limit : 16;
    std::int64_t node = -1;
    if (limit >= 16) {
        const std::uint32_t v = static_cast<std::uint32_t>(w >> 48);
        const radix_top top = t.top[v];
        short_max = ((top.best ^ radix_root_best(v)) >> 16);
        node = static_cast<std::int64_t>(top.node) - 1;
    }
    // Written whatever they hold, kept where they name an entry: no branch on
    // what a load gives.
    for (std::uint64_t l = 2; l <= short_max; ++l) {
        const std::uint16_t c = t.short_codes[(std::uint64_t{1} << l) | (w >> (64 - l))];
        out[n] = path_step{c, static_cast<std::uint16_t>(l)};
        n += c != 0;
    }
    if (node < 0 || limit <= 16) return n;
    if (t.fast && start <= t.fast_last)
        return radix_detail::path_below16<true>(t, data, start, limit, node, out, n);
    return radix_detail::path_below16<false>(t, data, start, limit, node, out, n);
}

}  // namespace bitlex

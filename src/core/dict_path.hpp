// The input's trie path of an encoder's dictionary (trie_path.hpp): through
// the path-compressed trie when the state keeps one (bitlex-r4f without
// reset), else through the binary trie. The prefix tables of bitlex-r4f
// give only the longest entry of up to 16 bits, so a path with them walks
// the binary trie, which they sit beside.
#pragma once

#include <cstdint>

#include "core/dict.hpp"
#include "core/radix_batch.hpp"
#include "core/radix_path.hpp"
#include "core/trie_path.hpp"

namespace bitlex {

// The entries on the path through the bits [start, end), shortest first;
// the last is the longest match.
template <round_profile P>
inline std::uint32_t dict_path(const dict_state<P>& d, const std::uint8_t* data,
                               std::uint64_t start, std::uint64_t end, path_step* out) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) return radix_path(d.tables.radix, data, start, end, out);
    }
    return trie_path(d, data, start, end, out);
}

inline constexpr std::uint32_t paths_at_most = radix_detail::batch_lanes;

// The paths at the n (at most paths_at_most) consecutive positions from
// `first`, each through [position, end): path j into paths + j * stride
// (room for stride steps, at least lmax), its length into counts[j].
template <round_profile P>
inline void dict_paths_at(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t end,
                          std::uint64_t first, std::uint32_t n, path_step* paths,
                          std::uint32_t stride, std::uint32_t* counts) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) {
            radix_paths_at(d.tables.radix, data, end, first, n, paths, stride, counts);
            return;
        }
    }
    for (std::uint32_t j = 0; j < n; ++j)
        counts[j] = trie_path(d, data, first + j, end, paths + std::size_t{j} * stride);
}

}  // namespace bitlex

// The longest match of the token coder. In bitlex-r4f: through the encoder's
// path-compressed trie when it keeps one, else through the prefix tables
// (which fall back to the trie walk where they are absent). The other
// programs walk the trie. The input's trie path, for the parses that may
// take a shorter entry, is dict_path (core/dict_path.hpp).
#pragma once

#include <cstdint>

#include "core/dict.hpp"
#include "core/dict_path.hpp"
#include "core/prefix_tables.hpp"
#include "core/radix_batch.hpp"
#include "core/radix_trie.hpp"

namespace bitlex {

template <round_profile P>
inline void dict_match(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t end,
                       std::uint64_t start, std::int32_t& code, std::int32_t& len) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top)
            radix_match(d.tables.radix, data, end, start, code, len);
        else
            longest_match_enc(d, data, end, start, code, len);
    } else
        longest_match(d, data, end, start, code, len);
}

// The longest match at each of n starts (each below end) into out: side by
// side through the path-compressed trie (radix_batch.hpp), else one by one.
template <round_profile P>
inline void dict_match_many(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t end,
                            const std::uint64_t* starts, std::uint32_t n, path_step* out) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) {
            radix_match_many(d.tables.radix, data, end, starts, n, out);
            return;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int32_t c, m;
        dict_match(d, data, end, starts[i], c, m);
        out[i] = path_step{static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(m)};
    }
}

}  // namespace bitlex

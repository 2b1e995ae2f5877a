// The longest match of the token coder. In bitlex-r4f: through the encoder's
// path-compressed trie when it keeps one, else through the prefix tables
// (which fall back to the trie walk where they are absent). The other
// programs walk the trie.
#pragma once

#include <cstdint>

#include "core/dict.hpp"
#include "core/radix_trie.hpp"
#include "core/prefix_tables.hpp"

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

}  // namespace bitlex

// The longest match of the token coder: through the prefix tables in
// bitlex-r4f (which fall back to the trie walk where they are absent), else
// the trie walk.
#pragma once

#include <cstdint>

#include "core/dict.hpp"
#include "core/prefix_tables.hpp"

namespace bitlex {

template <round_profile P>
inline void dict_match(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t end,
                       std::uint64_t start, std::int32_t& code, std::int32_t& len) {
    if constexpr (P.prefix_tables)
        longest_match_enc(d, data, end, start, code, len);
    else
        longest_match(d, data, end, start, code, len);
}

}  // namespace bitlex

// The longest match of an encoder (the token encoder, its learning passes
// and literal-run scans, the legacy writer), the one dispatcher over the
// matchers. In bitlex-r4f: through the encoder's path-compressed trie when
// it keeps one, else through the prefix tables (which fall back to the trie
// walk where they are absent; the legacy writer, which never keeps them,
// walks the trie). The other programs
// walk the trie. The input's trie path, for the parses that may take a
// shorter entry, is dict_path (core/dict_path.hpp).
#pragma once

#include <cstdint>

#include "core/dict.hpp"
#include "core/dict_adds.hpp"
#include "core/dict_path.hpp"
#include "core/prefix_tables.hpp"
#include "core/radix_batch.hpp"
#include "core/radix_trie.hpp"

namespace bitlex {

// `kept`: whether the state may keep prefix tables (enc_tables in
// dict_adds.hpp); the legacy writer's never does. Always inlined, with the
// walk beneath it (radix_match): the parse loops spend most of their time
// here, and with the callers a unit has (the parses' steps, the literal-run
// scans, the learning passes) the compiler would call it instead (9-16 %
// more instructions on one thread).
template <round_profile P, enc_tables kept = enc_tables::any>
[[gnu::always_inline]] inline match dict_match(const dict_state<P>& d, const std::uint8_t* data,
                                               std::uint64_t start, std::uint64_t end) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) return radix_match(d.tables.radix, data, start, end);
        if constexpr (kept == enc_tables::no_prefix_tables)
            return longest_match(d, data, start, end);
        else
            return longest_match_enc(d, data, start, end);
    } else {
        return longest_match(d, data, start, end);
    }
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
        const match m = dict_match(d, data, starts[i], end);
        out[i] = path_step{static_cast<std::uint16_t>(m.code), static_cast<std::uint16_t>(m.len)};
    }
}

}  // namespace bitlex

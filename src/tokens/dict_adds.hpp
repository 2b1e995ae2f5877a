// Entry adds as the token coder makes them, on either side.
//
// The encoder adds through the trie only (its entries keep no bit strings)
// and, in bitlex-r4f, keeps the prefix tables in step after each add. The
// decoder writes the entry's bit string and, when it keeps a trie (learning
// inside literal runs), inserts the entry there too.
//
// An orphan entry is one whose extended code (plain) or first part
// (composite) lies at or above `dict_entries` when it is added: a code from
// before a staleness re-check reset inside a learning pass. It is added like
// any other entry but its node hangs below a node that the root no longer
// reaches, so no match ever yields it; the prefix tables do not note it.
#pragma once

#include <cstdint>

#include "core/dict.hpp"

namespace bitlex {

// Encoder: plain entry extending code c by bit b.
template <round_profile P>
inline void enc_add_plain(dict_state<P>& d, std::int32_t c, unsigned b) {
    add_plain_enc(d, c, b);
}

// Encoder: composite entry of p followed by c, whose string is bits [from, to)
// of `bits`.
template <round_profile P>
inline void enc_add_composite(dict_state<P>& d, std::int32_t p, std::int32_t c,
                              const std::uint8_t* bits, std::uint64_t from, std::uint64_t to) {
    add_composite_enc(d, p, c, bits, from, to);
}

// Decoder: plain entry extending `prev` by bit b.
template <round_profile P>
inline void dec_add_plain(dict_state<P>& d, std::int32_t prev, unsigned b) {
    if (d.nodes) {
        const std::uint8_t bit = static_cast<std::uint8_t>(b << 7);
        trie_insert_dec(d, d.entry_node[prev], &bit, 1, static_cast<std::int32_t>(d.dict_entries));
    }
    add_plain_dec(d, prev, b);
}

// Decoder: composite entry of p followed by c (c is below `dict_entries`).
template <round_profile P>
inline void dec_add_composite(dict_state<P>& d, std::int32_t p, std::int32_t c) {
    if (d.nodes) {
        trie_insert_dec(d, d.entry_node[p], d.entries[c].bits, d.entries[c].length,
                        static_cast<std::int32_t>(d.dict_entries));
    }
    add_composite_dec(d, p, c);
}

}  // namespace bitlex

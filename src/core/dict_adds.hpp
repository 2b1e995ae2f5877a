// Entry adds as the coders make them, on either side: enc_add_plain and
// enc_add_composite for an encoder, dec_add_plain and dec_add_composite for
// a decoder, the one place that chooses how an add is made. Beneath them:
// trie_add_* (an encoder's add through the binary trie) and record_add_* (a
// decoder's entry record) in dict.hpp, radix_dict_add_* (an encoder's add
// through the path-compressed trie) in radix_dict.hpp.
//
// The encoder adds through the trie only (its entries keep no bit strings)
// and, in bitlex-r4f, keeps the prefix tables in step after each add, or adds
// through its path-compressed trie when it keeps one (a run without reset). The
// decoder writes the entry's bit string and, when it keeps a trie (learning
// inside literal runs), inserts the entry there too: in bitlex-r4f without
// reset into the path-compressed trie (radix_dict_dec_*), else into the
// binary trie.
//
// An orphan entry is one whose extended code (plain) or first part
// (composite) lies at or above `dict_entries` when it is added: a code from
// before a staleness re-check reset inside a learning pass. It is added like
// any other entry but its node hangs below a node that the root no longer
// reaches, so no match ever yields it; the prefix tables do not note it, and
// bitlex-r4f counts it in `orphan_adds`.
#pragma once

#include <cassert>
#include <cstdint>

#include "core/dict.hpp"
#include "core/prefix_tables.hpp"
#include "core/radix_dict.hpp"

namespace bitlex {

// Whether an add built on `base` (the extended code of a plain entry, the
// first part of a composite) makes an orphan entry. Checked before the add.
template <round_profile P>
inline bool orphan_base(const dict_state<P>& d, std::int32_t base) {
    return static_cast<std::uint32_t>(base) >= d.dict_entries;
}

// Which states an encoder's adds meet: `any` (the token encoder: the prefix
// tables may be kept), or `no_prefix_tables` (the legacy writer, which never
// makes them), whose adds skip the tables' upkeep at compile time.
enum class enc_tables : bool { any, no_prefix_tables };

// Encoder: plain entry extending code c by bit b. In bitlex-r4f the new
// code's lookup value is c's with bit length(c) set to b (c's own when c has
// 16 bits or more); the add reaches depth 16 exactly when c has 15 bits.
template <round_profile P, enc_tables kept = enc_tables::any>
inline void enc_add_plain(dict_state<P>& d, std::int32_t c, unsigned b) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) {
            radix_dict_add_plain(d, c, b);
            return;
        }
        if constexpr (kept == enc_tables::no_prefix_tables) {
            assert(!d.tables.f16);
            trie_add_plain(d, c, b);
        } else {
            if (orphan_base(d, c)) d.counters.orphan_adds += 1;
            if (!d.tables.f16 || orphan_base(d, c)) {
                // A state without tables, or an orphan entry, which is not noted.
                trie_add_plain(d, c, b);
                return;
            }
            const std::int32_t clen = d.entries[c].length;
            std::uint16_t v = d.tables.f16[c];
            if (clen <= 15) v = static_cast<std::uint16_t>(v | (b << (15 - clen)));
            const add_result r = trie_add_plain(d, c, b);
            d.tables.f16[r.code] = v;
            enc_table_note(d, v, clen + 1, r.node16, d.trie.nodes[d.trie.entry_node[r.code]].entry);
        }
    } else {
        trie_add_plain(d, c, b);
    }
}

// Encoder: composite entry of p followed by c, whose string is bits [from, to)
// of `bits`. In bitlex-r4f the new code's lookup value is p's followed by the
// first bits of c's (p's own when p has 16 bits or more).
template <round_profile P, enc_tables kept = enc_tables::any>
inline void enc_add_composite(dict_state<P>& d, std::int32_t p, std::int32_t c,
                              const std::uint8_t* bits, std::uint64_t from, std::uint64_t to) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) {
            radix_dict_add_composite(d, p, c, bits, from, to);
            return;
        }
        if constexpr (kept == enc_tables::no_prefix_tables) {
            assert(!d.tables.f16);
            trie_add_composite(d, p, c, bits, from, to);
        } else {
            if (orphan_base(d, p)) d.counters.orphan_adds += 1;
            if (!d.tables.f16 || orphan_base(d, p)) {
                // A state without tables, or an orphan entry, which is not noted.
                trie_add_composite(d, p, c, bits, from, to);
                return;
            }
            const std::int32_t plen = d.entries[p].length;
            std::uint16_t v = d.tables.f16[p];
            if (plen <= 15) v = static_cast<std::uint16_t>(v | (d.tables.f16[c] >> plen));
            const add_result r = trie_add_composite(d, p, c, bits, from, to);
            d.tables.f16[r.code] = v;
            enc_table_note(d, v, plen + d.entries[c].length, r.node16,
                           d.trie.nodes[d.trie.entry_node[r.code]].entry);
        }
    } else {
        trie_add_composite(d, p, c, bits, from, to);
    }
}

// Decoder: the trie insertion of a new entry that extends the string of
// `base` (at its node) by nbits bits of `bits`. In bitlex-r4f a non-orphan
// entry goes with its lookup value for the prefix tables.
template <round_profile P>
inline void dec_trie_insert(dict_state<P>& d, std::int32_t base, const std::uint8_t* bits,
                            std::uint32_t nbits) {
    const std::int32_t start = d.trie.entry_node[base];
    const std::int32_t code = static_cast<std::int32_t>(d.dict_entries);
    if constexpr (P.prefix_tables) {
        if (orphan_base(d, base)) {
            d.counters.orphan_adds += 1;
            trie_insert_walk(d, start, bits, nbits, code);
            return;
        }
        const dict_entry& prefix = d.entries[base];
        const std::int32_t plen = prefix.length;
        const std::int32_t n = static_cast<std::int32_t>(nbits);
        trie_insert_dec(d, start, bits, nbits, code,
                        first16(entry_string(d, static_cast<std::uint32_t>(base)), plen, bits, n),
                        plen + n, plen);
    } else {
        trie_insert_dec(d, start, bits, nbits, code);
    }
}

// Decoder: plain entry extending `prev` by bit b.
template <round_profile P>
inline void dec_add_plain(dict_state<P>& d, std::int32_t prev, unsigned b) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) {
            radix_dict_dec_plain(d, prev, b);
            return;
        }
    }
    if (d.trie.nodes) {
        const std::uint8_t bit = static_cast<std::uint8_t>(b << 7);
        dec_trie_insert(d, prev, &bit, 1);
    }
    record_add_plain(d, prev, b);
}

// Decoder: composite entry of p followed by c (c is below `dict_entries`).
template <round_profile P>
inline void dec_add_composite(dict_state<P>& d, std::int32_t p, std::int32_t c) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) {
            radix_dict_dec_composite(d, p, c);
            return;
        }
    }
    if (d.trie.nodes)
        dec_trie_insert(d, p, entry_string(d, static_cast<std::uint32_t>(c)), d.entries[c].length);
    record_add_composite(d, p, c);
}

}  // namespace bitlex

// An encoder's dictionary without reset on the path-compressed trie of
// bitlex-r4f (radix_trie.hpp): its creation, its longest match and its two
// kinds of add, which write the entry record and the counters as the binary
// trie's adds do. The token encoder and the legacy writer of bitlex-r4f both
// take this path when reset is off and the input has at least
// radix_min_bits (their matches, dict_match in dict_match.hpp, and their
// codes are those of the binary trie). So does a decoder that learns
// inside literal runs without reset (below).
#pragma once

#include <cassert>
#include <cstdint>

#include "core/dict.hpp"
#include "core/radix_skip.hpp"
#include "core/radix_trie.hpp"

namespace bitlex {

// Whether an encoder of profile P over `input_bits` bits keeps the path-
// compressed trie in place of the binary trie.
template <round_profile P>
constexpr bool radix_wanted(bool reset, std::uint64_t input_bits) {
    return P.prefix_tables && !reset && input_bits >= radix_min_bits;
}

// Gives a state made without a trie its path-compressed trie over the input
// (`input`: null for a decoder, whose bits come as it goes).
template <round_profile P>
void radix_dict_create(dict_state<P>& d, const std::uint8_t* input, std::uint64_t input_bits) {
    static_assert(P.prefix_tables);
    assert(!d.config.reset && !d.trie.nodes);
    radix_create(d.tables.radix, input_bits, d.entry_slots, d.config.lmax);
    d.tables.radix.input = input;
}

// The entry record {base, second, length} of a new code, whose string
// `add_string` puts into the trie (it returns true for a duplicate). Without
// reset a full dictionary never changes again, so the trie is laid out for
// matching alone once the add fills it, with a skip table (radix_skip.hpp)
// when a sample of the input from `at` on (where the parse stands; 0 where
// the caller does not say: the whole input) says it pays.
template <round_profile P, class add_fn>
inline void radix_dict_add(dict_state<P>& d, std::int32_t base, std::int32_t second,
                           std::uint16_t length, std::uint64_t at, add_fn add_string) {
    assert(!d.config.reset && d.dict_entries < d.dict_cap && d.dict_entries < d.entry_slots);
    assert(static_cast<std::uint32_t>(base) < d.dict_entries && length <= d.config.lmax);
    const std::uint32_t code = d.dict_entries;
    d.entries[code] = dict_entry{base, second, length};
    d.counters.dup_adds += add_string(code);
    d.dict_entries += 1;
    note_length(d.counters.max_entry_len, length);
    if (d.dict_entries == d.dict_cap) {
        radix_settle(d.tables.radix);
        if (radix_skip_pays(d.tables.radix, d.tables.radix.input, at))
            radix_skip_build(d.tables.radix);
    }
}

// Plain entry extending code c by bit b.
template <round_profile P>
inline void radix_dict_add_plain(dict_state<P>& d, std::int32_t c, unsigned b) {
    const std::uint16_t clen = d.entries[c].length;
    radix_dict_add(d, c, static_cast<std::int32_t>(b), static_cast<std::uint16_t>(clen + 1u), 0,
                   [&](std::uint32_t code) {
                       return radix_add_plain(d.tables.radix, static_cast<std::uint32_t>(c), clen,
                                              b, code);
                   });
}

// Composite entry of p followed by c, whose string is bits [from, to) of
// `bits` (the input).
template <round_profile P>
inline void radix_dict_add_composite(dict_state<P>& d, std::int32_t p, std::int32_t c,
                                     const std::uint8_t* bits, std::uint64_t from,
                                     std::uint64_t to) {
    const std::uint16_t plen = d.entries[p].length;
    radix_dict_add(d, p, c, static_cast<std::uint16_t>(plen + d.entries[c].length), to,
                   [&](std::uint32_t code) {
                       return radix_add_composite(d.tables.radix, static_cast<std::uint32_t>(p),
                                                  plen, static_cast<std::uint32_t>(c), bits, from,
                                                  to, code);
                   });
}

// A decoder that learns inside literal runs (bitlex-r4f, no reset) keeps
// this trie too, for its learning passes: each add puts the new code's
// string into it, read from the entries' rows (its base's string followed by
// the bit of a plain entry or the row of a composite entry's second part),
// and the decoder writes the entry record and the row itself. Its passes
// point the matches at the literal bytes of each run (radix_set_data).
//
// A duplicate string of more than 16 bits has no place of its own in the
// trie; its `entry_pos` holds radix_alias | the code that first took the
// string, so that an add built on it (which only a stream no encoder wrote
// asks for: a duplicate is never a match) extends that string as the binary
// trie would.
inline constexpr std::uint32_t radix_alias = std::uint32_t{1} << 31;

// The code of an add's base in the trie: `base`, or the code whose string a
// duplicate base repeats.
inline std::uint32_t radix_dec_base(const radix_trie& t, std::uint32_t base,
                                    std::uint32_t base_len) {
    const std::uint32_t pos = t.entry_pos[base];
    return base_len > 16 && (pos & radix_alias) ? pos & 0xFFFF : base;
}

// Notes a duplicate of `len` bits, whose string is `row` (a row of the
// decoder's strings), as an alias of the code that first took it.
template <round_profile P>
[[gnu::noinline]] inline void radix_dec_note_duplicate(dict_state<P>& d, std::uint32_t code,
                                                       std::uint32_t len) {
    if (len <= 16) return;
    radix_trie view = d.tables.radix;  // the passes' data left as it is
    radix_set_data(view, 8 * std::uint64_t{d.entry_stride}, d.config.lmax);
    const match m = radix_match(view, entry_string(d, code), 0, len);
    assert(m.code >= 0 && static_cast<std::uint32_t>(m.len) == len);
    d.tables.radix.entry_pos[code] = radix_alias | static_cast<std::uint32_t>(m.code);
}

// Decoder: plain entry extending `prev` by bit b, into the trie and the records.
template <round_profile P>
inline void radix_dict_dec_plain(dict_state<P>& d, std::int32_t prev, unsigned b) {
    radix_trie& t = d.tables.radix;
    const std::uint32_t plen = d.entries[prev].length;
    const std::uint32_t code = d.dict_entries;
    const bool dup = radix_add_plain(t, radix_dec_base(t, static_cast<std::uint32_t>(prev), plen),
                                     plen, b, code);
    record_add_plain(d, prev, b);
    d.counters.dup_adds += dup;
    if (dup) radix_dec_note_duplicate(d, code, plen + 1);
}

// Decoder: composite entry of p followed by c, into the trie and the records.
template <round_profile P>
inline void radix_dict_dec_composite(dict_state<P>& d, std::int32_t p, std::int32_t c) {
    radix_trie& t = d.tables.radix;
    const std::uint32_t plen = d.entries[p].length;
    const std::uint32_t clen = d.entries[c].length;
    const std::uint32_t code = d.dict_entries;
    std::uint32_t v = t.f16[p];
    if (plen <= 15) v |= static_cast<std::uint32_t>(t.f16[c]) >> plen;
    const bool dup = radix_detail::add(t, radix_dec_base(t, static_cast<std::uint32_t>(p), plen),
                                       plen, v, entry_string(d, static_cast<std::uint32_t>(c)),
                                       d.entry_stride, 0, clen, code);
    record_add_composite(d, p, c);
    d.counters.dup_adds += dup;
    if (dup) radix_dec_note_duplicate(d, code, plen + clen);
}

}  // namespace bitlex

// An encoder's dictionary without reset on the path-compressed trie of
// bitlex-r4f (radix_trie.hpp): its creation, its longest match and its two
// kinds of add, which write the entry record and the counters as the binary
// trie's adds do. The token encoder and the legacy writer of bitlex-r4f both
// take this path when reset is off and the input has at least
// radix_min_bits (their matches, dict_match in dict_match.hpp, and their
// codes are those of the binary trie).
#pragma once

#include <cassert>
#include <cstdint>

#include "core/dict.hpp"
#include "core/radix_trie.hpp"

namespace bitlex {

// Whether an encoder of profile P over `input_bits` bits keeps the path-
// compressed trie in place of the binary trie.
template <round_profile P>
constexpr bool radix_wanted(bool reset, std::uint64_t input_bits) {
    return P.prefix_tables && !reset && input_bits >= radix_min_bits;
}

// Gives a state made without a trie its path-compressed trie over the input.
template <round_profile P>
void radix_dict_create(dict_state<P>& d, std::uint64_t input_bits) {
    static_assert(P.prefix_tables);
    assert(!d.config.reset && !d.trie.nodes);
    radix_create(d.tables.radix, input_bits, d.entry_slots, d.config.lmax);
}

// The entry record {base, second, length} of a new code, whose string
// `add_string` puts into the trie (it returns true for a duplicate). Without
// reset a full dictionary never changes again, so the trie is laid out for
// matching alone once the add fills it.
template <round_profile P, class add_fn>
inline void radix_dict_add(dict_state<P>& d, std::int32_t base, std::int32_t second,
                           std::uint16_t length, add_fn add_string) {
    assert(!d.config.reset && d.dict_entries < d.dict_cap && d.dict_entries < d.entry_slots);
    assert(static_cast<std::uint32_t>(base) < d.dict_entries && length <= d.config.lmax);
    const std::uint32_t code = d.dict_entries;
    d.entries[code] = dict_entry{base, second, length};
    d.counters.dup_adds += add_string(code);
    d.dict_entries += 1;
    note_length(d.counters.max_entry_len, length);
    if (d.dict_entries == d.dict_cap) radix_settle(d.tables.radix);
}

// Plain entry extending code c by bit b.
template <round_profile P>
inline void radix_dict_add_plain(dict_state<P>& d, std::int32_t c, unsigned b) {
    const std::uint16_t clen = d.entries[c].length;
    radix_dict_add(d, c, static_cast<std::int32_t>(b), static_cast<std::uint16_t>(clen + 1u),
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
    radix_dict_add(
        d, p, c, static_cast<std::uint16_t>(plen + d.entries[c].length), [&](std::uint32_t code) {
            return radix_add_composite(d.tables.radix, static_cast<std::uint32_t>(p), plen,
                                       static_cast<std::uint32_t>(c), bits, from, to, code);
        });
}

}  // namespace bitlex

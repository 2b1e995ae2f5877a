// An upper bound on the longest match at any input position, from the bits
// there, cheaper to find than the match: the flexible parse reads it to pass
// over a candidate whose reach cannot beat the best one found.
//
// Two levels, one load each, from tables of one byte per slot (a length,
// saturated at 255, where 255 stands for any length up to lmax). By the
// first 16 bits v of the position (the lookup value of prefix_tables.hpp):
// the longest entry of more than 16 bits that starts with v, or 16 when
// there is none (`longest16`, one slot per value). By the first 32 bits: the
// longest entry of more than 32 bits whose first 32 bits hash to the same
// slot, or 32 (`longest32`, bound32_slots slots). A match longer than 16
// (32) bits is an entry that starts with those bits, so each level bounds
// it, and the bound is the smaller. A collision in the hash, entries that a
// reset removed, orphan entries that no match reaches: each only leaves the
// bound higher than it need be, so it stays a bound, and the parse makes the
// choices it would make without it.
//
// It follows the dictionary by codes: match_bound_follow, after every step
// of a parse, takes in the codes added since the last call (all the codes in
// use after a reset), each one's first 32 bits (`v32`, per code) from its
// parts', in code order.
#pragma once

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "core/dict.hpp"

namespace bitlex {

inline constexpr std::uint32_t bound32_bits = 16;
inline constexpr std::uint32_t bound32_slots = std::uint32_t{1} << bound32_bits;

struct match_bound {
    owned_array<std::uint32_t> v32;       // per code: its first 32 bits, zero-padded
    owned_array<std::uint8_t> longest16;  // per 16-bit value (65536), then per slot
    std::uint8_t* longest32 = nullptr;    // in longest16's array
    std::uint32_t lmax = 0;               // what a saturated slot stands for
    std::uint32_t seen = 0;               // codes taken in
    std::uint64_t resets = 0;             // the dictionary's resets when last followed
};

constexpr std::uint32_t bound32_slot(std::uint32_t v) {
    return (v * 0x9E3779B1u) >> (32 - bound32_bits);
}

template <round_profile P>
match_bound make_match_bound(const dict_state<P>& d) {
    match_bound b;
    b.v32.reset(alloc_zeroed<std::uint32_t>(d.entry_slots));
    b.longest16.reset(alloc_zeroed<std::uint8_t>(65536 + bound32_slots));
    b.longest32 = b.longest16.get() + 65536;
    b.lmax = static_cast<std::uint32_t>(d.config.lmax);
    b.v32.get()[1] = 0x80000000u;
    b.seen = 2;
    b.resets = d.counters.resets;
    return b;
}

template <round_profile P>
void match_bound_follow(match_bound& b, const dict_state<P>& d) {
    if (d.counters.resets != b.resets) {
        b.resets = d.counters.resets;
        b.seen = 2;
    }
    std::uint32_t* const v32 = b.v32.get();
    std::uint8_t* const l16 = b.longest16.get();
    std::uint8_t* const l32 = b.longest32;
    const bool comp = d.config.comp;
    for (std::uint32_t c = b.seen; c < d.dict_entries; ++c) {
        const dict_entry& e = d.entries[c];
        if (e.first < 0) {  // a root entry or the escape entry
            v32[c] = e.first == -1 ? static_cast<std::uint32_t>(e.second) << 31 : 0;
            continue;
        }
        const std::uint32_t base = static_cast<std::uint32_t>(e.first);
        const std::uint32_t blen = d.entries[base].length;
        std::uint32_t v = v32[base];
        if (blen < 32)
            v |= comp ? (v32[static_cast<std::uint32_t>(e.second)] >> blen)
                      : (static_cast<std::uint32_t>(e.second) << (31 - blen));
        v32[c] = v;
        const std::uint8_t len = static_cast<std::uint8_t>(e.length < 255 ? e.length : 255);
        if (e.length > 16 && len > l16[v >> 16]) l16[v >> 16] = len;
        const std::uint32_t s = bound32_slot(v);
        if (e.length > 32 && len > l32[s]) l32[s] = len;
    }
    if (d.dict_entries > b.seen) b.seen = d.dict_entries;
}

// At least the longest match at bit q of data (nbits bits, q < nbits).
inline std::uint32_t match_bound_at(const match_bound& b, const std::uint8_t* data,
                                    std::uint64_t nbits, std::uint64_t q) {
    const std::uint64_t rest = nbits - q;
    if (rest <= 32) return static_cast<std::uint32_t>(rest);
    // At least 33 bits from q: the 8 bytes from q / 8 on hold its first 57.
    const std::uint64_t bytes = (nbits + 7) / 8;
    const std::uint64_t at = q >> 3;
    std::uint64_t w = 0;
    if (at + 8 <= bytes) {
        w = load_be64(data + at);
    } else {
        for (std::uint64_t i = 0; i < 8; ++i) w = (w << 8) | (at + i < bytes ? data[at + i] : 0);
    }
    w <<= q & 7;
    std::uint32_t l16 = b.longest16.get()[w >> 48];
    std::uint32_t l32 = b.longest32[bound32_slot(static_cast<std::uint32_t>(w >> 32))];
    l16 = l16 == 255 ? b.lmax : (l16 < 16 ? 16 : l16);
    l32 = l32 == 255 ? b.lmax : (l32 < 32 ? 32 : l32);
    return l16 < l32 ? l16 : l32;
}

}  // namespace bitlex

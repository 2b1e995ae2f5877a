// The growing path-compressed trie of the bitlex-r4f encoder: the longest
// match and the entry adds of a run without reset, from the first parse step
// to the last, in place of the binary trie.
//
// When it is used. Without reset nothing is ever removed from a dictionary,
// so a trie that only grows answers every match of the run; the encoder of
// bitlex-r4f keeps this one instead of the binary trie and its prefix tables
// when reset is off and the input is long enough for the tables to pay
// (`radix_min_bits`). Runs with reset on keep the binary trie and the 16-bit
// prefix tables (prefix_tables.hpp). Its matches are exactly those of the
// binary trie walk (longest_match) on the same dictionary: the same entries
// on the same paths, the first code a string took on duplicates, no entry
// past the end of the range.
//
// Data structure. Strings of at most 16 bits live in three tables indexed by
// the 16-bit lookup value v of a string (its first 16 bits, first bit most
// significant, zero-padded on the right):
//
//   top[v].best     the longest entry of at most 16 bits that v starts with,
//                   code | length << 16
//   top[v].node     the node that stands for the string v of 16 bits, when a
//                   longer entry starts with v (the two side by side: a
//                   match reads both)
//   short_codes[i]  the code of the string s of l = 2..16 bits, at index
//                   2^l + s, 0 for none (code 0 is the one-bit string 0, so
//                   no longer string carries it); the one-bit strings are
//                   always codes 0 and 1
//
// Below depth 16 a node has one edge per next bit (node n's edges are
// `edges[2n]` and `edges[2n + 1]`, 32 bytes, half a cache line). An edge
// spells the whole unbranching chain of binary-trie nodes below that bit, up
// to `radix_edge_max` bits:
//
//   label     the chain's bits, the first (the edge's own bit) in bit 63
//   len       bits in the chain, 0 when there is no chain on this side
//   child     the node where the chain ends, -1 at a leaf
//   entries   (in a parallel array, off the chain of loads from one node to
//             the next) bit 63 - i set when the string that ends i + 1 bits
//             down the chain is an entry; the codes of those entries, in
//             chain order, are codes[codes_at ...]
//
// A node other than the depth-16 ones has two chains below it, or one chain
// and a chain of `radix_edge_max` bits above it, exactly the nodes of a path-
// compressed binary trie with chains cut at 57 bits. A chain's codes form one
// list in the pool `codes`, so the code of a match is one load from a few
// hundred kilobytes. Splitting a chain moves no code (the lower part takes
// the rest of the list); a new entry on a chain inserts its code in place
// when the list ends the pool, else moves the list to the end of the pool.
//
// Adds. A new entry is its base code's string (the code it extends or the
// first part it joins) followed by bits of the input. `entry_pos[code]`
// records where the string of a code longer than 16 bits ends (node, side
// and offset in the chain), so an add walks only the bits past its base: it
// follows the chains while they agree with its bits, splits the chain where
// they first differ (a new node with the old rest on one side and a new
// leaf chain on the other), extends a leaf chain or hangs a new chain below
// it, and marks the entry at the end. A string that is already an entry is a
// duplicate: the trie keeps the older code, and the new code is never a
// match (so it never becomes the base of an add, whose position a later
// split could have moved). An entry of at most 16 bits goes into the tables:
// every value of its range that names a shorter entry takes the new one.
//
// Match. With w the input bits from depth k, left-aligned in a 64-bit word,
// one chain is taken per step: m = min(countl_zero(w ^ label), len, bits
// left before the end) of its bits agree, the deepest entry among the first
// m chain nodes becomes the result, and the walk goes on to `child` only
// when the whole chain agreed. An input word is one unaligned 8-byte load
// shifted by at most 7 bits, so it holds 57 valid bits: hence
// `radix_edge_max`. Starts up to `fast_last` read whole words; later starts
// read the bytes left one by one, zero past the input, which the limit to
// the end never lets count.
//
// Skip table. Once settled, the trie may also keep `skip` (radix_skip.hpp):
// for each string of radix_skip_bits bits along which the trie's chains run
// without leaving the trie, the state of a walk over those bits (the node it
// stands at, that node's depth, and the longest entry met so far). A walk
// whose range holds that many bits looks its first bits up there, beside the
// top table, and goes on from the state it finds; the chains above it are
// never loaded. A string not in the table is walked from the top.
//
// Cost. One dependent load per chain on the path (2-6 per match on text and
// code, against one per bit in the binary trie), from a few megabytes of
// nodes in place of the binary trie's twelve bytes per bit.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "core/match.hpp"

namespace bitlex {

inline constexpr std::uint32_t radix_edge_max = 57;

// Inputs of fewer bits (2 KiB) are matched through the binary trie alone:
// the first touch of the tables (one huge page) costs more than a short
// input's matches.
inline constexpr std::uint64_t radix_min_bits = std::uint64_t{1} << 14;

// len in the low 6 bits of `len_at`, codes_at in the 26 above.
struct radix_edge {
    std::uint64_t label;
    std::int32_t child;
    std::uint32_t len_at;
};
static_assert(sizeof(radix_edge) == 16);

inline constexpr std::uint64_t radix_codes_max = std::uint64_t{1} << 26;

constexpr std::uint32_t edge_len(const radix_edge& e) {
    return e.len_at & 63;
}
constexpr std::uint32_t edge_codes(const radix_edge& e) {
    return e.len_at >> 6;
}
constexpr std::uint32_t edge_len_at(std::uint32_t len, std::uint64_t codes_at) {
    return static_cast<std::uint32_t>(codes_at << 6) | len;
}

struct radix_top {
    std::uint32_t node;  // node + 1, 0 for none
    std::uint32_t best;  // code | length << 16, XOR radix_root_best(v)
};

// A walk's state after the first radix_skip_bits bits of its range: `at`
// holds the node it stands at plus one in the low 25 bits (0 when the path
// ended with a leaf chain exactly there) and that node's depth less 15 in
// the 6 above (0 marks an empty slot); skip_best[slot] the longest entry on
// the path above that node, code | length << 16.
struct radix_skip_slot {
    std::uint32_t key;
    std::uint32_t at;
};
static_assert(sizeof(radix_skip_slot) == 8);

constexpr std::uint32_t radix_skip_at(std::uint32_t node1, std::uint32_t depth) {
    return node1 | (depth - 15) << 25;
}

inline constexpr std::uint32_t radix_skip_bits = 32;

struct radix_trie {
    radix_top* top;              // 65536; start of the tables' block
    std::uint16_t* short_codes;  // 2^17
    std::uint16_t* f16;          // per code: its lookup value
    std::uint32_t* entry_pos;    // per code longer than 16 bits: radix_pos of its string's end
    radix_edge* edges;           // 2 per node
    std::uint64_t* entries;      // 2 per node, beside the edges
    std::uint16_t* codes;        // the chains' code lists
    radix_skip_slot* skip;       // open addressing, skip_mask + 1 slots; null for none
    std::uint32_t* skip_best;    // per slot, in skip's block after the slots
    std::uint64_t* skip_has;     // 2^20 bits: bit p set when a key starts with the 20 bits p
    std::uint64_t skip_mask;
    std::uint32_t skip_shift;  // 64 - log2 of the slots
    std::uint64_t node_count;
    std::uint64_t node_cap;
    std::uint64_t codes_used;
    std::uint64_t listed;  // codes in all the lists
    std::uint64_t codes_cap;
    std::uint64_t data_bytes;   // bytes of the input that every match and add reads from
    const std::uint8_t* input;  // that input, when known: the skip table's sample (radix_skip.hpp)
    std::uint64_t fast_last;    // last start bit whose walk reads only whole words
    bool fast;                  // false when the input is too short for any such start
    bool settled;               // laid out for matching only: no add may come
};

// top[v].best is stored XOR the value of the initial dictionary (codes 0 and 1,
// one bit each), so that a zero-filled table is the initial state.
constexpr std::uint32_t radix_root_best(std::uint32_t v) {
    return (v >> 15) | (std::uint32_t{1} << 16);
}

// Where a string ends: chain `side` of `node`, `offset` bits down from its
// first bit (the string ends with chain node offset + 1).
constexpr std::uint32_t radix_pos(std::uint64_t node, unsigned side, std::uint32_t offset) {
    return static_cast<std::uint32_t>(node << 7) | (side << 6) | offset;
}

// The input's 64 bits from bit position p on, first in bit 63, of which the
// first 57 are valid. `whole`: the 8 bytes from byte p / 8 lie inside the
// input; else only those before byte `bytes` are read, the rest taken as 0.
template <bool whole>
inline std::uint64_t radix_window(const std::uint8_t* data, std::uint64_t bytes, std::uint64_t p) {
    std::uint64_t w = 0;
    const std::uint64_t at = p >> 3;
    if constexpr (whole) {
        (void)bytes;
        w = load_be64(data + at);
    } else {
        for (std::uint64_t i = 0; i < 8; ++i) w = (w << 8) | (at + i < bytes ? data[at + i] : 0);
    }
    return w << (p & 7);
}

inline std::uint64_t radix_window_any(const std::uint8_t* data, std::uint64_t bytes,
                                      std::uint64_t p) {
    return (p >> 3) + 8 <= bytes ? radix_window<true>(data, bytes, p)
                                 : radix_window<false>(data, bytes, p);
}

// Set bits of x. std::popcount becomes a library call on the baseline
// x86-64 target; this stays inline.
inline std::uint64_t radix_popcount(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
}

// The top `n` bits of a word (n <= 63).
constexpr std::uint64_t radix_top_mask(std::uint32_t n) {
    return ~(~std::uint64_t{0} >> n);
}

// Points the matches at an input of `data_bits` bits (entries of at most
// `lmax` bits): what they may read, and up to which start they read whole
// words. A decoder, which matches inside each literal run in turn, points
// them at the literal bytes from the run's start on.
inline void radix_set_data(radix_trie& t, std::uint64_t data_bits, std::int32_t lmax) {
    const std::uint64_t margin = static_cast<std::uint64_t>(lmax < 1 ? 1 : lmax) + 64;
    t.fast = data_bits >= margin;
    t.fast_last = t.fast ? data_bits - margin : 0;
    t.data_bytes = data_bits / 8;
}

// Creates the trie of a run over an input of `data_bits` bits, with room
// for `code_slots` codes and entries of at most `lmax` bits; the initial
// dictionary (the one-bit codes 0 and 1) is in place.
inline void radix_create(radix_trie& t, std::uint64_t data_bits, std::uint32_t code_slots,
                         std::int32_t lmax) {
    t = radix_trie{};
    // One zero-filled block: top, short_codes, entry_pos, f16.
    const std::uint64_t table_bytes = 65536 * sizeof(radix_top) + 131072 * 2;
    const std::uint64_t bytes = table_bytes + array_bytes(code_slots, 4 + 2);
    auto* block = alloc_zeroed<std::uint8_t>(bytes);
    t.top = reinterpret_cast<radix_top*>(block);
    t.short_codes = reinterpret_cast<std::uint16_t*>(t.top + 65536);
    t.entry_pos = reinterpret_cast<std::uint32_t*>(t.short_codes + 131072);
    t.f16 = reinterpret_cast<std::uint16_t*>(t.entry_pos + code_slots);
    t.f16[1] = 0x8000;
    try {
        t.node_cap = 4096;
        t.edges = alloc_array<radix_edge>(2 * t.node_cap);
        t.entries = alloc_array<std::uint64_t>(2 * t.node_cap);
        t.codes_cap = 65536;
        t.codes = alloc_array<std::uint16_t>(t.codes_cap);
    } catch (...) {
        release(t.top);
        release(t.edges);
        release(t.entries);
        t = radix_trie{};
        throw;
    }
    radix_set_data(t, data_bits, lmax);
}

inline void radix_release(radix_trie& t) {
    release(t.skip);
    release(t.skip_has);
    release(t.top);
    release(t.edges);
    release(t.entries);
    release(t.codes);
    t = radix_trie{};
}

// --- Match ------------------------------------------------------------------

inline std::uint64_t radix_skip_hash(std::uint32_t key, std::uint32_t shift) {
    return (std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> shift;
}

// The slot of `key` in the skip table, null when it has none.
inline const radix_skip_slot* radix_skip_find(const radix_trie& t, std::uint32_t key) {
    std::uint64_t h = radix_skip_hash(key, t.skip_shift);
    for (;;) {
        const radix_skip_slot& s = t.skip[h];
        if (s.key == key && s.at != 0) return &s;
        if (s.at == 0) return nullptr;
        h = (h + 1) & t.skip_mask;
    }
}

// The walk for a range of at least 16 bits.
template <bool whole>
[[gnu::always_inline]] inline match radix_walk(const radix_trie& t, const std::uint8_t* data,
                                               std::uint64_t start, std::uint64_t end) {
    const std::uint64_t bytes = t.data_bytes;
    const std::uint64_t limit = end - start;
    const std::uint64_t w0 = radix_window<whole>(data, bytes, start);
    const std::uint32_t v = static_cast<std::uint32_t>(w0 >> 48);
    const radix_top top = t.top[v];
    std::int64_t node = static_cast<std::int64_t>(top.node) - 1;
    std::uint64_t k = 16;
    const radix_skip_slot* skip = nullptr;
    const std::uint64_t p20 = w0 >> 44;
    if (t.skip && limit >= radix_skip_bits && (t.skip_has[p20 >> 6] >> (p20 & 63) & 1)) {
        skip = radix_skip_find(t, static_cast<std::uint32_t>(w0 >> (64 - radix_skip_bits)));
        if (skip) {
            node = static_cast<std::int64_t>(skip->at & 0x1FFFFFF) - 1;
            k = (skip->at >> 25) + 15;
        }
    }
    std::uint64_t best_len = 0;
    std::uint64_t best_hits = 0;  // entries matched on the last chain that had any
    std::uint64_t best_at = 0;    // that chain's codes_at
    while (node >= 0) {
        const std::uint64_t w = radix_window<whole>(data, bytes, start + k);
        const std::uint64_t i = 2 * static_cast<std::uint64_t>(node) + (w >> 63);
        const radix_edge e = t.edges[i];
        const std::uint64_t elen = edge_len(e);
        std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(w ^ e.label));
        if (m > elen) m = elen;
        if (m > limit - k) m = limit - k;
        // The entries among the first m chain nodes; m < 64, so the mask is defined.
        const std::uint64_t hit = t.entries[i] & radix_top_mask(static_cast<std::uint32_t>(m));
        if (hit) {
            best_len = k + 64 - static_cast<std::uint64_t>(std::countr_zero(hit));
            best_hits = hit;
            best_at = edge_codes(e);
            if constexpr (whole) {
                // Most walks end at their deepest entry: the next walk starts there.
                const std::uint64_t next = radix_window<true>(data, bytes, start + best_len);
                __builtin_prefetch(t.top + (next >> 48));
                if (t.skip) {
                    __builtin_prefetch(t.skip_has + (next >> 50));
                    __builtin_prefetch(
                        t.skip +
                        radix_skip_hash(static_cast<std::uint32_t>(next >> 32), t.skip_shift));
                }
            }
        }
        if (m < elen) break;
        k += elen;
        node = e.child;
    }
    if (best_len)
        return {static_cast<std::int32_t>(t.codes[best_at + radix_popcount(best_hits) - 1]),
                static_cast<std::int32_t>(best_len)};
    // The longest entry above where the walk began.
    const std::uint32_t best = skip ? t.skip_best[skip - t.skip] : top.best ^ radix_root_best(v);
    return {static_cast<std::int32_t>(best & 0xFFFF), static_cast<std::int32_t>(best >> 16)};
}

// Same contract as longest_match: the longest entry that is a prefix of the
// bits [start, end) of the run's input, its code (-1 if none) and length.
[[gnu::always_inline]] inline match radix_match(const radix_trie& t, const std::uint8_t* data,
                                                std::uint64_t start, std::uint64_t end) {
    if (start >= end) return {};
    const std::uint64_t limit = end - start;
    if (limit >= 16) {
        if (t.fast && start <= t.fast_last) return radix_walk<true>(t, data, start, end);
        return radix_walk<false>(t, data, start, end);
    }
    // Fewer than 16 bits: the longest string of at most `limit` bits with an
    // entry, down to the first bit, which always is one.
    const std::uint64_t w = radix_window<false>(data, t.data_bytes, start);
    for (std::uint64_t l = limit; l >= 2; --l) {
        const std::uint16_t c = t.short_codes[(std::uint64_t{1} << l) | (w >> (64 - l))];
        if (c != 0) return {c, static_cast<std::int32_t>(l)};
    }
    return {static_cast<std::int32_t>(w >> 63), 1};
}

// --- Adds -------------------------------------------------------------------

namespace radix_detail {

inline std::uint32_t new_node(radix_trie& t) {
    if (t.node_count == t.node_cap) {
        // Positions keep a node in 25 bits.
        if (t.node_cap >= (std::uint64_t{1} << 24)) throw std::bad_alloc();
        t.edges = grow_array(t.edges, 4 * t.node_cap);
        t.entries = grow_array(t.entries, 4 * t.node_cap);
        t.node_cap *= 2;
    }
    const std::uint64_t n = t.node_count++;
    t.edges[2 * n] = radix_edge{0, -1, 0};
    t.edges[2 * n + 1] = radix_edge{0, -1, 0};
    t.entries[2 * n] = 0;
    t.entries[2 * n + 1] = 0;
    return static_cast<std::uint32_t>(n);
}

inline std::uint32_t new_codes(radix_trie& t, std::uint32_t count) {
    if (t.codes_cap - t.codes_used < count) {
        std::uint64_t cap = t.codes_cap;
        while (cap - t.codes_used < count) cap *= 2;
        if (cap > radix_codes_max) throw std::bad_alloc();
        t.codes = grow_array(t.codes, cap);
        t.codes_cap = cap;
    }
    const std::uint64_t at = t.codes_used;
    t.codes_used += count;
    return static_cast<std::uint32_t>(at);
}

// Marks the string that ends `offset` bits down chain (node, side) as the
// entry `code`; true when it already is one (a duplicate). Always inlined:
// the program keeps one unit's copy of the adds below (every unit that adds
// emits them), and whether that copy took mark in otherwise depended on the
// rest of the unit (2.5 M instructions of -c on 2 MB of text).
[[gnu::always_inline]] inline bool mark(radix_trie& t, std::uint64_t node, unsigned side,
                                        std::uint32_t offset, std::uint32_t code) {
    const std::uint64_t i = 2 * node + side;
    const std::uint32_t from = edge_codes(t.edges[i]);
    const std::uint64_t entries = t.entries[i];
    assert(offset < edge_len(t.edges[i]));
    const std::uint64_t bit = std::uint64_t{1} << (63 - offset);
    if (entries & bit) return true;
    const std::uint64_t count = radix_popcount(entries);
    const std::uint64_t before = radix_popcount(entries & radix_top_mask(offset));
    std::uint32_t at = from;
    if (at + count == t.codes_used && t.codes_used < t.codes_cap) {
        // The list ends the pool: insert in place.
        std::memmove(t.codes + at + before + 1, t.codes + at + before,
                     sizeof(std::uint16_t) * (count - before));
        t.codes_used += 1;
    } else {
        at = new_codes(t, static_cast<std::uint32_t>(count + 1));
        std::memcpy(t.codes + at, t.codes + from, sizeof(std::uint16_t) * before);
        std::memcpy(t.codes + at + before + 1, t.codes + from + before,
                    sizeof(std::uint16_t) * (count - before));
    }
    t.codes[at + before] = static_cast<std::uint16_t>(code);
    t.listed += 1;
    t.entries[i] = entries | bit;
    t.edges[i].len_at = edge_len_at(edge_len(t.edges[i]), at);
    t.entry_pos[code] = radix_pos(node, side, offset);
    return false;
}

// Hangs the bits [p, end) below `node` on `side` (which has no chain), as
// chains of at most radix_edge_max bits, and marks the entry at the end.
inline void hang(radix_trie& t, std::uint64_t node, unsigned side, const std::uint8_t* data,
                 std::uint64_t bytes, std::uint64_t p, std::uint64_t end, std::uint32_t code) {
    for (;;) {
        assert(p < end && edge_len(t.edges[2 * node + side]) == 0);
        const std::uint64_t rest = end - p;
        const std::uint32_t l =
            rest < radix_edge_max ? static_cast<std::uint32_t>(rest) : radix_edge_max;
        const std::uint64_t w = radix_window_any(data, bytes, p) & radix_top_mask(l);
        t.edges[2 * node + side] = radix_edge{w, -1, edge_len_at(l, t.codes_used)};
        t.entries[2 * node + side] = 0;
        p += l;
        if (p == end) {
            mark(t, node, side, l - 1, code);
            return;
        }
        const std::uint32_t next = new_node(t);
        t.edges[2 * node + side].child = static_cast<std::int32_t>(next);
        node = next;
        side = bit_at(data, p);
    }
}

// Splits chain (node, side) after its first `at` bits (0 < at < len): the
// rest moves below a new node, with the rest of the code list and the
// positions of its entries. Returns the new node.
inline std::uint32_t split(radix_trie& t, std::uint64_t node, unsigned side, std::uint32_t at) {
    const std::uint32_t n = new_node(t);
    const std::uint64_t up = 2 * node + side;
    const radix_edge e = t.edges[up];
    const std::uint64_t entries = t.entries[up];
    assert(at > 0 && at < edge_len(e));
    const std::uint32_t upper_codes =
        static_cast<std::uint32_t>(radix_popcount(entries & radix_top_mask(at)));
    const radix_edge lower{e.label << at, e.child,
                           edge_len_at(edge_len(e) - at, edge_codes(e) + upper_codes)};
    const std::uint64_t lower_entries = entries << at;
    const unsigned lower_side = static_cast<unsigned>(lower.label >> 63);
    t.edges[2 * std::uint64_t{n} + lower_side] = lower;
    t.entries[2 * std::uint64_t{n} + lower_side] = lower_entries;
    t.edges[up] = radix_edge{e.label & radix_top_mask(at), static_cast<std::int32_t>(n),
                             edge_len_at(at, edge_codes(e))};
    t.entries[up] = entries & radix_top_mask(at);
    std::uint32_t i = edge_codes(lower);
    for (std::uint64_t rest = lower_entries; rest != 0; ++i) {
        const std::uint32_t offset = static_cast<std::uint32_t>(std::countl_zero(rest));
        rest &= ~(std::uint64_t{1} << (63 - offset));
        t.entry_pos[t.codes[i]] = radix_pos(n, lower_side, offset);
    }
    return n;
}

// Lengthens the leaf chain (node, side) by up to radix_edge_max - len of the
// bits from p. Returns how many bits it took.
inline std::uint32_t extend(radix_trie& t, std::uint64_t node, unsigned side,
                            const std::uint8_t* data, std::uint64_t bytes, std::uint64_t p,
                            std::uint64_t end) {
    radix_edge& e = t.edges[2 * node + side];
    const std::uint32_t len = edge_len(e);
    assert(e.child < 0 && len < radix_edge_max);
    const std::uint64_t rest = end - p;
    const std::uint32_t room = radix_edge_max - len;
    const std::uint32_t l = rest < room ? static_cast<std::uint32_t>(rest) : room;
    e.label |= (radix_window_any(data, bytes, p) & radix_top_mask(l)) >> len;
    e.len_at += l;
    return l;
}

// Adds the entry `code` whose string continues, from where chain (node,
// side) has matched `k` bits (k = 0: at the node itself, before choosing a
// side), with the bits [p, end), p < end. True for a duplicate.
inline bool insert_from(radix_trie& t, std::uint64_t node, int side, std::uint32_t k,
                        const std::uint8_t* data, std::uint64_t bytes, std::uint64_t p,
                        std::uint64_t end, std::uint32_t code) {
    for (;;) {
        if (side < 0) {
            assert(p < end);
            side = static_cast<int>(bit_at(data, p));
            k = 0;
            if (edge_len(t.edges[2 * node + static_cast<unsigned>(side)]) == 0) {
                hang(t, node, static_cast<unsigned>(side), data, bytes, p, end, code);
                return false;
            }
        }
        const unsigned s = static_cast<unsigned>(side);
        const radix_edge e = t.edges[2 * node + s];
        const std::uint32_t len = edge_len(e);
        if (p == end) return mark(t, node, s, k - 1, code);
        if (k == len) {
            if (e.child >= 0) {
                node = static_cast<std::uint64_t>(e.child);
                side = -1;
                continue;
            }
            if (len < radix_edge_max) {
                const std::uint32_t took = extend(t, node, s, data, bytes, p, end);
                p += took;
                k += took;
                continue;
            }
            const std::uint32_t next = new_node(t);
            t.edges[2 * node + s].child = static_cast<std::int32_t>(next);
            hang(t, next, bit_at(data, p), data, bytes, p, end, code);
            return false;
        }
        const std::uint64_t rest = end - p;
        const std::uint32_t avail = len - k;
        const std::uint64_t w = radix_window_any(data, bytes, p);
        std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(w ^ (e.label << k)));
        if (m > avail) m = avail;
        if (m >= rest) return mark(t, node, s, k + static_cast<std::uint32_t>(rest) - 1, code);
        if (m == avail) {
            p += avail;
            k = len;
            continue;
        }
        // The bits part at k + m, inside the chain and before the string's end.
        const std::uint32_t n = split(t, node, s, k + static_cast<std::uint32_t>(m));
        p += m;
        hang(t, n, bit_at(data, p), data, bytes, p, end, code);
        return false;
    }
}

// An entry of len <= 16 bits with lookup value v. True for a duplicate.
inline bool add_short(radix_trie& t, std::uint32_t v, std::uint32_t len, std::uint32_t code) {
    assert(len >= 2 && len <= 16);
    std::uint16_t& slot = t.short_codes[(std::uint32_t{1} << len) | (v >> (16 - len))];
    if (slot != 0) return true;
    slot = static_cast<std::uint16_t>(code);
    // Every value of the range takes the new entry unless it names a longer
    // one; the range lies in one half of the table, so every value in it is
    // stored XOR the same initial value.
    const std::uint32_t root = radix_root_best(v);
    const std::uint32_t mine = (code | (len << 16)) ^ root;
    radix_top* top = t.top;
    const std::uint32_t stop = v + (std::uint32_t{1} << (16 - len));
    for (std::uint32_t u = v; u < stop; ++u)
        top[u].best = ((top[u].best ^ root) >> 16) < len ? mine : top[u].best;
    return false;
}

inline std::uint32_t root_node(radix_trie& t, std::uint32_t v) {
    if (t.top[v].node == 0) {
        const std::uint32_t n = new_node(t);
        t.top[v].node = n + 1;
    }
    return t.top[v].node - 1;
}

// The entry `code` of the string of `base` (base_len bits) followed by the
// bits [from, to) of data (`bytes` long); v is the new string's lookup value.
inline bool add(radix_trie& t, std::uint32_t base, std::uint32_t base_len, std::uint32_t v,
                const std::uint8_t* data, std::uint64_t bytes, std::uint64_t from, std::uint64_t to,
                std::uint32_t code) {
    assert(!t.settled);
    const std::uint64_t len = base_len + (to - from);
    t.f16[code] = static_cast<std::uint16_t>(v);
    if (len <= 16) return add_short(t, v, static_cast<std::uint32_t>(len), code);
    if (base_len <= 16)
        return insert_from(t, root_node(t, v), -1, 0, data, bytes, from + (16 - base_len), to,
                           code);
    const std::uint32_t pos = t.entry_pos[base];
    return insert_from(t, pos >> 7, static_cast<int>((pos >> 6) & 1), (pos & 63) + 1, data, bytes,
                       from, to, code);
}

}  // namespace radix_detail

// Lays the nodes out again for a dictionary that no add will change (full,
// without reset): in depth-first order from each depth-16 node, the 0 side
// first, so that a walk finds a node's 0-child mostly on the next cache
// line, with the code lists in the same order and nothing between them.
// The positions of the entries are not kept: no add may follow.
inline void radix_settle(radix_trie& t) {
    const std::uint64_t listed = t.listed;
    const std::uint64_t slots = 2 * (t.node_count ? t.node_count : 1);
    owned_array<radix_edge> edges(alloc_array<radix_edge>(slots));
    owned_array<std::uint64_t> entries(alloc_array<std::uint64_t>(slots));
    owned_array<std::uint16_t> codes(alloc_array<std::uint16_t>(listed ? listed : 1));
    // Nodes still to copy, with where their new index goes: a top node
    // (v) or an edge's child (its index in the new array).
    struct pending {
        std::uint32_t node;
        std::uint32_t into;
        bool into_top;
    };
    std::uint64_t stack_cap = 256, sp = 0;
    owned_array<pending> stack(alloc_array<pending>(stack_cap));
    std::uint64_t count = 0, used = 0;
    for (std::uint32_t v = 0; v < 65536; ++v) {
        if (t.top[v].node == 0) continue;
        stack.get()[sp++] = pending{t.top[v].node - 1, v, true};
        while (sp > 0) {
            const pending p = stack.get()[--sp];
            const std::uint64_t n = count++;
            if (p.into_top)
                t.top[p.into].node = static_cast<std::uint32_t>(n + 1);
            else
                edges.get()[p.into].child = static_cast<std::int32_t>(n);
            if (sp + 2 > stack_cap) {
                stack_cap *= 2;
                pending* grown = grow_array(stack.get(), stack_cap);
                (void)stack.release();  // moved by the reallocation
                stack.reset(grown);
            }
            for (unsigned b = 0; b < 2; ++b) {
                const std::uint64_t from = 2 * std::uint64_t{p.node} + b;
                const radix_edge e = t.edges[from];
                const std::uint64_t k = radix_popcount(t.entries[from]);
                std::memcpy(codes.get() + used, t.codes + edge_codes(e), sizeof(std::uint16_t) * k);
                edges.get()[2 * n + b] =
                    radix_edge{e.label, e.child, edge_len_at(edge_len(e), used)};
                entries.get()[2 * n + b] = t.entries[from];
                used += k;
            }
            // The 1 side first onto the stack, so that the 0 side comes next;
            // the loads of both are started now.
            for (int b = 1; b >= 0; --b) {
                const radix_edge& e = edges.get()[2 * n + static_cast<unsigned>(b)];
                if (e.child < 0) continue;
                __builtin_prefetch(t.edges + 2 * static_cast<std::uint64_t>(e.child));
                __builtin_prefetch(t.entries + 2 * static_cast<std::uint64_t>(e.child));
                stack.get()[sp++] = pending{
                    static_cast<std::uint32_t>(e.child),
                    static_cast<std::uint32_t>(2 * n) + static_cast<std::uint32_t>(b), false};
            }
        }
    }
    release(t.edges);
    release(t.entries);
    release(t.codes);
    t.edges = edges.release();
    t.entries = entries.release();
    t.codes = codes.release();
    t.node_cap = slots / 2;
    t.codes_used = t.codes_cap = listed ? listed : 1;
    t.settled = true;
}

// Composite entry `code`: the string of p (p_len bits) followed by that of
// c, which is the input bits [from, to). True for a duplicate.
inline bool radix_add_composite(radix_trie& t, std::uint32_t p, std::uint32_t p_len,
                                std::uint32_t c, const std::uint8_t* data, std::uint64_t from,
                                std::uint64_t to, std::uint32_t code) {
    std::uint32_t v = t.f16[p];
    if (p_len <= 15) v |= static_cast<std::uint32_t>(t.f16[c]) >> p_len;
    return radix_detail::add(t, p, p_len, v, data, t.data_bytes, from, to, code);
}

// Plain entry `code`: the string of c (c_len bits) followed by bit b. True
// for a duplicate.
inline bool radix_add_plain(radix_trie& t, std::uint32_t c, std::uint32_t c_len, unsigned b,
                            std::uint32_t code) {
    std::uint32_t v = t.f16[c];
    if (c_len <= 15) v |= b << (15 - c_len);
    const std::uint8_t bit[8] = {static_cast<std::uint8_t>(b << 7)};
    return radix_detail::add(t, c, c_len, v, bit, sizeof bit, 0, 1, code);
}

}  // namespace bitlex

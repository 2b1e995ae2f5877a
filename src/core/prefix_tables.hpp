// Sixteen-bit prefix tables of bitlex-r4f: a longest match that skips the
// first 16 trie steps with two table reads.
//
// A lookup value is the first 16 bits of a bit string, first bit in the most
// significant position, zero-padded on the right when the string is shorter.
// A string s of L <= 16 bits covers the 2^(16 - L) consecutive lookup values
// from first16(s). The tables, 65536 elements each:
//   node16[v]  trie node whose path is exactly the 16 bits of v, or -1
//   best16[v]  the code carried by the deepest node at depth 1..16 on the
//              path of v: the longest entry of at most 16 bits that v starts
//              with (-1 for none)
//   f16[c]     first16 of the string of code c (encoder only: its entries
//              hold no bit strings, so the lookup value of a new entry is
//              built from those of its parts)
// After a reset only the two root entries exist: every node16 is -1, best16
// maps every value with a leading 0 bit to code 0 and the rest to code 1.
//
// The encoder uses the process-wide static tables n2_*, which keep the last
// encoder run's data between runs (so one encoder at a time). The decoder,
// when literal runs carry at least two fifths of its output, allocates its
// own node16 and best16 on the heap and has no f16.
//
// Orphan entries (built on a code from before a staleness re-check reset
// inside a learning pass) hang below nodes that the root no longer reaches;
// they are never noted here, so the tables name only what the trie walk from
// the root can reach, and a lookup always equals the plain walk.
//
// Resetting the static tables rewrites only the blocks of 256 lookup values
// written since their last reset (`n2_clean`), so a short run does not pay
// for the whole 512 KiB. Heap tables are rewritten whole.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/alloc.hpp"
#include "core/dict.hpp"
#include "core/token.hpp"

namespace bitlex {

inline constexpr std::uint32_t prefix_table_size = 65536;
inline constexpr std::uint32_t prefix_block_bits = 8;  // 256 lookup values per block
inline constexpr std::uint32_t prefix_blocks = prefix_table_size >> prefix_block_bits;

// The encoder's tables. Zero at program start, which is not the reset state:
// every block starts out not clean.
inline std::int32_t n2_node16[prefix_table_size];
inline std::int32_t n2_best16[prefix_table_size];
inline std::uint16_t n2_f16[prefix_table_size];
// n2_clean[k] is 1 while block k of n2_node16 and n2_best16 holds the reset
// state; every write to the static tables clears the flags it touches.
inline std::uint8_t n2_clean[prefix_blocks];

// Process-wide tallies of the corners that the tables handle specially, for
// tests and diagnostics: orphan entries left out of the tables by the encoder
// and by decoders, and encoder and decoder runs that took tables.
struct prefix_table_tally {
    std::uint64_t enc_orphans;
    std::uint64_t dec_orphans;
    std::uint64_t dec_tables;
    std::uint64_t enc_tables;
};
inline prefix_table_tally n2_tally;

// Lookup value of the first a_len bits of a followed by the first b_len bits
// of b (both MSB first, lengths not negative); with a_len >= 16 simply the
// first two bytes of a. Reads one byte of a string for up to 8 bits, two for
// more, none for 0.
inline std::uint16_t first16(const std::uint8_t* a, std::int32_t a_len, const std::uint8_t* b,
                             std::int32_t b_len) {
    if (a_len >= 16) return static_cast<std::uint16_t>((a[0] << 8) | a[1]);
    if (b_len > 16 - a_len) b_len = 16 - a_len;
    auto head = [](const std::uint8_t* s, std::int32_t n) -> std::uint32_t {
        if (n <= 0) return 0;
        if (n <= 8) return std::uint32_t{s[0]} >> (8 - n);
        return ((std::uint32_t{s[0]} << 8) | s[1]) >> (16 - n);
    };
    std::uint32_t x = (head(a, a_len) << b_len) | head(b, b_len);
    return static_cast<std::uint16_t>(x << (16 - a_len - b_len));
}

// The trie node whose path is the 16 bits of v, or -1.
template <round_profile P>
std::int32_t prefix_node16(const dict_state<P>& d, std::uint32_t v) {
    return d.node16[v];
}

// The code of the longest entry of at most 16 bits that v starts with.
template <round_profile P>
std::int32_t prefix_best16(const dict_state<P>& d, std::uint32_t v) {
    return d.best16[v];
}

template <round_profile P>
inline void prefix_blocks_touched(const dict_state<P>& d, std::uint32_t lo, std::uint32_t hi) {
    if (!d.tables_static) return;
    for (std::uint32_t k = lo >> prefix_block_bits; k <= hi >> prefix_block_bits; ++k)
        n2_clean[k] = 0;
}

template <round_profile P>
void prefix_tables_reset(dict_state<P>& d) {
    if (d.f16) {
        d.f16[0] = 0x0000;
        d.f16[1] = 0x8000;
        if (d.lit_escape) d.f16[escape_code] = 0;
    }
    if (!d.node16) return;
    constexpr std::uint32_t block = 1u << prefix_block_bits;
    for (std::uint32_t k = 0; k < prefix_blocks; ++k) {
        if (d.tables_static) {
            if (n2_clean[k]) continue;
            n2_clean[k] = 1;
        }
        std::fill_n(d.node16 + k * block, block, -1);
        std::fill_n(d.best16 + k * block, block, k < prefix_blocks / 2 ? 0 : 1);
    }
}

// Whether tables pay for their upkeep. A reset rewrites every block that
// adds have written since the last one (up to 512 KiB), and each add of an
// entry of L <= 16 bits rewrites 2^(16 - L) values of best16, most of them
// for the short entries that follow every reset. A reset comes only with a
// full dictionary, so with reset on a cycle holds 2^W adds at most: below
// 2^12 codes the upkeep of the short cycles costs far more than the table
// lookups save (at W = 3 a parse ran 200 times slower than the trie walk).
// The matches are the same either way.
inline constexpr std::int32_t prefix_tables_min_width = 12;

inline bool prefix_tables_pay(std::int32_t width, bool reset) {
    return !reset || width >= prefix_tables_min_width;
}

// Points an encoder's state at the static tables and resets them.
template <round_profile P>
void prefix_tables_use_static(dict_state<P>& d) {
    d.node16 = n2_node16;
    d.best16 = n2_best16;
    d.f16 = n2_f16;
    d.tables_static = 1;
    n2_tally.enc_tables += 1;
    prefix_tables_reset(d);
}

// Gives a decoder's state heap tables of its own (node16 and best16, no f16)
// in the reset state. dict_free releases them.
template <round_profile P>
void prefix_tables_create_dec(dict_state<P>& d) {
    d.node16 = alloc_array<std::int32_t>(prefix_table_size);
    d.best16 = alloc_array<std::int32_t>(prefix_table_size);
    d.f16 = nullptr;
    d.tables_static = 0;
    n2_tally.dec_tables += 1;
    prefix_tables_reset(d);
}

template <round_profile P>
void prefix_tables_release(dict_state<P>& d) {
    if (!d.tables_static) {
        release(d.node16);
        release(d.best16);
        release(d.f16);
    }
    d.node16 = nullptr;
    d.best16 = nullptr;
    d.f16 = nullptr;
}

// Whether a decoder that learns inside literal runs should keep tables: the
// literal bytes L of the stream (the length tokens after the escapes, a 2 in
// code position starting a pair) make up at least two fifths of the output,
// 5 L >= 2 out_bytes, and the output is not empty. The stream may be tallied
// in pieces; an escape that ends one piece takes its length from the next.
struct literal_tally {
    std::uint64_t need;  // 5 L >= 2 B exactly when L >= ceil(2 B / 5)
    std::uint64_t lit = 0;
    bool length_next = false;
};

inline literal_tally literal_tally_start(std::uint64_t out_bytes) {
    return literal_tally{(2 * out_bytes + 4) / 5};
}

// Adds n more tokens; true as soon as L reaches the need (then stop).
inline bool literal_tally_add(literal_tally& t, const token* tokens, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        if (t.length_next) {
            t.length_next = false;
            t.lit += tokens[i];
            if (t.lit >= t.need) return true;
        } else if (tokens[i] == escape_code) {
            t.length_next = true;
        }
    }
    return false;
}

inline bool decoder_tables_wanted(const token* tokens, std::uint64_t token_count,
                                  std::uint64_t out_bytes) {
    if (out_bytes == 0) return false;
    literal_tally t = literal_tally_start(out_bytes);
    return literal_tally_add(t, tokens, token_count);
}

// best16 range update for a new entry of len <= 16 bits whose string starts
// the lookup value v, carried by `code`: every value of the range takes
// `code` unless it names a longer entry. The values of the range that name
// no longer entry all name the same code, that of the longest entry that is
// a proper prefix of the new string; a value naming a longer entry of Le
// bits lies in an aligned block of 2^(16 - Le) values that all name entries
// of at least Le bits. So: skip such blocks until the first value that names
// a shorter entry, then replace that code wherever it occurs in the rest of
// the range (a branch-free loop).
template <round_profile P>
inline void best16_cover(dict_state<P>& d, std::uint16_t v, std::int32_t len, std::int32_t code) {
    std::int32_t* best = d.best16;
    const dict_entry* entries = d.entries;
    const std::uint32_t stop = std::uint32_t{v} + (1u << (16 - len));
    prefix_blocks_touched(d, v, stop - 1);
    std::uint32_t u = v;
    std::int32_t shorter = -1;
    while (u < stop) {
        shorter = best[u];
        if (shorter < 0) break;
        const std::int32_t blen = entries[shorter].length;
        if (blen <= len) break;
        u = (u | ((1u << (16 - blen)) - 1)) + 1;
    }
    for (; u < stop; ++u) best[u] = best[u] == shorter ? code : best[u];
}

// The encoder's table update for one new entry: v its lookup value, len its
// length, node the trie node at depth 16 on its path when the add created or
// passed that depth (else -1), code the code its own node carries after the
// add (the older code for a duplicate). No-op without tables.
template <round_profile P>
inline void enc_table_note(dict_state<P>& d, std::uint16_t v, std::int32_t len, std::int32_t node,
                           std::int32_t code) {
    if (!d.node16) return;
    if (node != -1) {
        d.node16[v] = node;
        prefix_blocks_touched(d, v, v);
    }
    if (len > 16) return;
    best16_cover(d, v, len, code);
}

// Same contract as longest_match, through the tables when they are present
// and at least 24 bits lie ahead (so that the three bytes read for the lookup
// value lie inside the data): best16 gives the longest entry of up to 16
// bits, node16 the node from which the plain walk continues at bit start + 16.
template <round_profile P>
inline void longest_match_enc(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t end,
                              std::uint64_t start, std::int32_t& code, std::int32_t& len) {
    if (!d.node16 || start >= end || end - start < 24) {
        longest_match(d, data, end, start, code, len);
        return;
    }
    const std::uint8_t* p = data + (start >> 3);
    const unsigned r = start & 7;
    const std::uint32_t w = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    const std::uint32_t v = (w >> (8 - r)) & 0xFFFF;
    std::int32_t node = d.node16[v];
    std::int32_t found = -1;  // length of the deepest entry below depth 16, -1 for none
    std::int32_t deep = -1;
    if (node >= 0) {
        const trie_node* nodes = d.nodes;
        for (std::uint64_t i = start + 16; i < end; ++i) {
            node = bit_at(data, i) ? nodes[node].child1 : nodes[node].child0;
            if (node < 0) break;
            std::int32_t e = nodes[node].entry;
            if (e >= 0) {
                deep = e;
                found = static_cast<std::int32_t>(i - start + 1);
            }
        }
    }
    if (found >= 0) {
        code = deep;
        len = found;
        return;
    }
    // Only an entry of at most 16 bits matched: read its length (an entries
    // access that longer matches skip).
    const std::int32_t best = d.best16[v];
    code = best;
    len = best >= 0 ? d.entries[best].length : 0;
}

}  // namespace bitlex

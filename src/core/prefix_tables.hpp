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
// Storage. The tables belong to the run's state, in one zero-filled array
// (node16, best16, then f16 in an encoder; a decoder has no f16), and are
// stored so that zero is the reset state: node16 holds the node itself, 0
// standing for none (node 0 is the root, never at depth 16), and best16
// holds the code XOR the value's first bit. A fresh array is therefore
// already reset and costs nothing until it is written; prefix_node16 and
// prefix_best16 read the values as defined above. The state's own header
// (dict.hpp) resets and releases the array with the state's other arrays.
//
// An encoder keeps tables when their upkeep pays (prefix_tables_pay). A
// decoder, which matches only while learning inside literal runs, keeps them
// when those runs also carry at least two fifths of its output.
//
// Orphan entries (built on a code from before a staleness re-check reset
// inside a learning pass) hang below nodes that the root no longer reaches;
// they are never noted here, so the tables name only what the trie walk from
// the root can reach, and a lookup always equals the plain walk. The state
// counts them in `orphan_adds`.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"
#include "core/dict.hpp"

namespace bitlex {

// Lookup value of the first a_len bits of a followed by the first b_len bits
// of b (both MSB first, lengths not negative); with a_len >= 16 simply the
// first two bytes of a. Reads one byte of a string for up to 8 bits, two for
// more, none for 0.
inline std::uint16_t first16(const std::uint8_t* a, std::int32_t a_len, const std::uint8_t* b,
                             std::int32_t b_len) {
    assert(a_len >= 0 && b_len >= 0);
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
inline std::int32_t prefix_node16(const dict_state<P>& d, std::uint32_t v) {
    const std::int32_t n = d.tables.node16[v];
    return n > 0 ? n : -1;
}

// The code of the longest entry of at most 16 bits that v starts with.
template <round_profile P>
inline std::int32_t prefix_best16(const dict_state<P>& d, std::uint32_t v) {
    return d.tables.best16[v] ^ static_cast<std::int32_t>(v >> 15);
}

// Whether tables pay for their upkeep. A reset rewrites node16 and best16
// (512 KiB), and each add of an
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

// Gives a state its tables in the reset state: node16 and best16, and with
// `with_f16` (an encoder) f16. dict_free releases them.
template <round_profile P>
void prefix_tables_create(dict_state<P>& d, bool with_f16) {
    const std::uint64_t bytes =
        (2 * sizeof(std::int32_t) + (with_f16 ? sizeof(std::uint16_t) : 0)) *
        std::uint64_t{prefix_table_size};
    std::uint8_t* block = alloc_zeroed<std::uint8_t>(bytes);
    d.tables.node16 = reinterpret_cast<std::int32_t*>(block);
    d.tables.best16 = d.tables.node16 + prefix_table_size;
    d.tables.f16 =
        with_f16 ? reinterpret_cast<std::uint16_t*>(d.tables.best16 + prefix_table_size) : nullptr;
    if (d.tables.f16) f16_roots(d.tables, d.config.lit_escape);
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
//
// The range lies within one half of the table (len >= 1), so every value in
// it is stored XOR the same first bit h.
template <round_profile P>
inline void best16_cover(dict_state<P>& d, std::uint16_t v, std::int32_t len, std::int32_t code) {
    assert(len >= 1 && len <= 16 && code >= 0);
    // v is the start of the aligned range of an L-bit string.
    assert((v & ((1u << (16 - len)) - 1)) == 0);
    std::int32_t* best = d.tables.best16;
    const dict_entry* entries = d.entries;
    const std::uint32_t stop = std::uint32_t{v} + (1u << (16 - len));
    const std::int32_t h = v >> 15;
    std::uint32_t u = v;
    std::int32_t shorter = -1;
    while (u < stop) {
        shorter = best[u] ^ h;
        if (shorter < 0) break;
        const std::int32_t blen = entries[shorter].length;
        if (blen <= len) break;
        u = (u | ((1u << (16 - blen)) - 1)) + 1;
    }
    const std::int32_t from = shorter ^ h, to = code ^ h;
    for (; u < stop; ++u) best[u] = best[u] == from ? to : best[u];
}

// bitlex-r4f: the same insertion keeping the decoder's prefix tables (when it
// has them) in step. v is the lookup value of the new entry's whole string,
// total_len its length, prefix_len the length of the string at start_node.
// When the walk crosses depth 16 (step 15 - prefix_len, from 0) that node
// goes to node16[v]; an entry of at most 16 bits then covers its range of
// best16 with the code its node carries. Orphan entries do not come here.
template <round_profile P>
inline std::int32_t trie_insert_dec(dict_state<P>& d, std::int32_t start_node,
                                    const std::uint8_t* bits, std::uint32_t nbits,
                                    std::int32_t code, std::uint16_t v, std::int32_t total_len,
                                    std::int32_t prefix_len) requires(P.prefix_tables) {
    assert(total_len == prefix_len + static_cast<std::int32_t>(nbits));
    const std::uint32_t step16 = prefix_len <= 15 && total_len >= 16
                                     ? static_cast<std::uint32_t>(15 - prefix_len)
                                     : UINT32_MAX;
    std::int32_t node = start_node;
    std::int32_t node16 = -1;
    std::uint32_t i = 0;
    // The nodes that exist already.
    for (; i < nbits; ++i) {
        const unsigned b = bit_at(bits, i);
        const std::int32_t c = b ? d.trie.nodes[node].child1 : d.trie.nodes[node].child0;
        if (c < 0) break;
        node = c;
        if (i == step16) node16 = node;
    }
    if (i < nbits) {
        // The rest is a chain of new nodes, each the child of the one before:
        // the indices node_count, node_count + 1, ... that trie_child would
        // hand out one by one, and the same doublings of the array.
        const std::uint64_t first = d.trie.node_count;
        const std::uint64_t need = first + (nbits - i);
        std::uint64_t cap = d.trie.node_cap;
        while (cap < need) cap = cap ? cap * 2 : initial_node_cap;
        if (cap != d.trie.node_cap) {
            if (cap > INT32_MAX) throw std::bad_alloc();
            d.trie.nodes = grow_array(d.trie.nodes, cap);
            d.trie.node_cap = cap;
        }
        trie_node* const nodes = d.trie.nodes;
        std::int32_t next = static_cast<std::int32_t>(first);
        if (bit_at(bits, i))
            nodes[node].child1 = next;
        else
            nodes[node].child0 = next;
        if (step16 >= i && step16 < nbits) node16 = next + static_cast<std::int32_t>(step16 - i);
        for (++i; i < nbits; ++i, ++next) {
            const std::int32_t c = next + 1;
            nodes[next] = bit_at(bits, i) ? trie_node{-1, c, -1} : trie_node{c, -1, -1};
        }
        nodes[next] = trie_node{-1, -1, -1};
        node = next;
        d.trie.node_count = need;
    }
    if (node16 != -1 && d.tables.node16) d.tables.node16[v] = node16;
    node_take_code(d, node, code);
    if (total_len <= 16 && d.tables.best16) best16_cover(d, v, total_len, d.trie.nodes[node].entry);
    return node;
}

// The encoder's table update for one new entry: v its lookup value, len its
// length, node the trie node at depth 16 on its path when the add created or
// passed that depth (else -1), code the code its own node carries after the
// add (the older code for a duplicate). No-op without tables.
template <round_profile P>
inline void enc_table_note(dict_state<P>& d, std::uint16_t v, std::int32_t len, std::int32_t node,
                           std::int32_t code) {
    assert(len >= 1 && code >= 0);
    if (!d.tables.node16) return;
    if (node != -1) d.tables.node16[v] = node;
    if (len > 16) return;
    best16_cover(d, v, len, code);
}

// Same contract as longest_match, through the tables when they are present
// and at least 24 bits lie ahead (so that the three bytes read for the lookup
// value lie inside the data): best16 gives the longest entry of up to 16
// bits, node16 the node from which the plain walk continues at bit start + 16.
template <round_profile P>
inline match longest_match_enc(const dict_state<P>& d, const std::uint8_t* data,
                               std::uint64_t start, std::uint64_t end) {
    if (!d.tables.node16 || start >= end || end - start < 24)
        return longest_match(d, data, start, end);
    const std::uint8_t* p = data + (start >> 3);
    const unsigned r = start & 7;
    const std::uint32_t w = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    const std::uint32_t v = (w >> (8 - r)) & 0xFFFF;
    std::int32_t node = d.tables.node16[v];
    std::int32_t found = -1;  // length of the deepest entry below depth 16, -1 for none
    std::int32_t deep = -1;
    if (node > 0) {
        const trie_node* nodes = d.trie.nodes;
        for (std::uint64_t i = start + 16; i < end; ++i) {
            const std::int32_t c = bit_at(data, i) ? nodes[node].child1 : nodes[node].child0;
            if (c < 0) break;
            node = trie_next_node(node, c);
            std::int32_t e = nodes[node].entry;
            if (e >= 0) {
                deep = e;
                found = static_cast<std::int32_t>(i - start + 1);
            }
        }
    }
    if (found >= 0) return {deep, found};
    // Only an entry of at most 16 bits matched: read its length (an entries
    // access that longer matches skip).
    const std::int32_t best = prefix_best16(d, v);
    return {best, best >= 0 ? d.entries[best].length : 0};
}

}  // namespace bitlex

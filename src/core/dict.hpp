// The bit-string dictionary of one coding run and its binary trie.
//
// Entries live in one array indexed by code (`entries`, 2^W elements). Codes
// 0 and 1 are the one-bit strings 0 and 1; with literal escapes code 2 is the
// empty escape entry, which has no trie node. New codes are handed out in
// order from `dict_entries`; nothing is ever removed except by a reset.
//
// The trie is one flat array of nodes addressed by index, node 0 the root:
//
//   node 0 (root) --0--> node 1 {entry 0}
//                 --1--> node 2 {entry 1}
//
// A node stands for the bit string spelled by its path. It carries at most
// one entry: a second entry with the same string records the node as its own
// in `entry_node` but leaves the node's entry alone (counted in `dup_adds`),
// so a match never yields the newer code. Node indices never move; the array
// doubles when full and callers re-read its address after growth.
//
// A reset restores the three initial nodes and the initial entries. Nodes
// past the third and entries past the initial ones are left as they stand and
// are overwritten as they are handed out again.
//
// An entry record holds how the entry was formed and its length; that is all
// an encoder keeps, since it matches through the trie. Decoders also keep
// every entry's bit string, in a separate array (`entry_bits`, one row of
// `entry_stride` bytes per code, reached through `entry_string`), and look
// entries up by code. A row is sized by the run's lmax, not by the largest
// lmax there is:
//
//   row of code c:  | string, MSB first | zero bytes ............ |
//                   0         ceil(length / 8)            entry_stride
//
// entry_stride = lmax / 8 + 16 rounded up to a multiple of 8, so that
// strings are read and appended as whole 64-bit words: reading the
// ceil(length / 64) words of a string stays inside its row, and so does
// appending a string to another (`bits_append_words`), whose last word
// spills at most 8 bytes past the joined string's last word. Decoders also
// keep each code's length in a dense array (`entry_len`, equal to the
// records' `length`), which the token loop reads. A decoder keeps
// a trie only when it must match (while learning inside literal runs).
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "bitlex/alloc.hpp"
#include "bitlex/limits.hpp"
#include "bitlex/round_profile.hpp"
#include "bitlex/token.hpp"
#include "core/bits.hpp"
#include "core/match.hpp"
#include "core/match_tables.hpp"
#include "core/stale_gate.hpp"

namespace bitlex {

inline constexpr std::uint64_t initial_node_cap = 65536;

// Bytes of a decoder's string row for entries of at most lmax bits (an lmax
// below 1 counts as 1).
constexpr std::size_t entry_stride_for(std::int32_t lmax) {
    const std::size_t bits = lmax < 1 ? 1 : static_cast<std::size_t>(lmax);
    return (bits / 8 + 16 + 7) & ~std::size_t{7};
}
inline constexpr std::size_t max_entry_stride = entry_stride_for(max_entry_bits);

// Copies a string row of `stride` bytes (a multiple of 8).
inline void copy_row(std::uint8_t* dst, const std::uint8_t* src, std::size_t stride) {
    for (std::size_t k = 0; k < stride; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, src + k, 8);
        std::memcpy(dst + k, &w, 8);
    }
}

struct dict_entry {
    std::int32_t first;    // -1 root entry, -2 escape entry, else the code extended or joined
    std::int32_t second;   // root or plain entry: its last bit; composite entry: second code
    std::uint16_t length;  // bits in the string: 1 for roots, 0 for the escape entry
};

struct trie_node {
    std::int32_t child0;  // child reached by a 0 bit, -1 if none
    std::int32_t child1;  // child reached by a 1 bit, -1 if none
    std::int32_t entry;   // code whose string is this node's path, -1 if none
};

// How a run's dictionary is made.
struct dict_config {
    std::int32_t width;  // code width W: at most 2^W codes
    std::int32_t lmax;   // longest entry in bits
    bool comp;           // composite entries (else plain)
    bool reset;          // a full dictionary is reset
    bool lit_escape;     // code 2 is the escape entry of literal runs
    bool with_trie;      // keep a trie (encoders; decoders that learn)
    bool with_strings;   // keep every entry's string (decoders)
    // The bits of the run's original (an encoder's input, a decoder's
    // output), which bound the codes and nodes it can use; unbounded when
    // not given.
    std::uint64_t input_bits = UINT64_MAX;
};

// The trie of a run: one flat array of nodes addressed by index, node 0 the
// root, and each code's node.
struct dict_trie {
    trie_node* nodes = nullptr;          // null in a decoder without a trie
    std::uint64_t node_cap = 0;          // nodes allocated
    std::uint64_t node_count = 0;        // nodes in use
    std::int32_t* entry_node = nullptr;  // each code's node; in the entries' array
};

// The counters of a run, which the reports print (under these names) and
// the tests read. Nothing the coders decide depends on them.
template <round_profile P>
struct dict_counters {
    std::uint64_t tokens = 0;         // tokens written or read
    std::uint64_t dup_adds = 0;       // adds whose string a node already carried
    std::uint64_t resets = 0;         // dictionary resets
    std::uint32_t max_entry_len = 1;  // the longest entry made, in bits
    std::uint64_t lit_runs = 0;       // escape pairs
    std::uint64_t lit_bytes = 0;      // bytes of the literal runs
    [[no_unique_address]] round_field<(P.round >= 2), std::uint64_t> virt_adds = 0;
    [[no_unique_address]] round_field<(P.round >= 2), std::uint64_t> virt_steps = 0;
    [[no_unique_address]] round_field<(P.round >= 3), std::uint64_t> stale_fills = 0;
    [[no_unique_address]] round_field<(P.round >= 3), std::uint64_t> stale_skips = 0;
    // Staleness re-check resets that fell inside a learning pass (the corner
    // that can create orphan entries).
    [[no_unique_address]] round_field<(P.round >= 3), std::uint64_t> pass_recheck_resets = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::uint64_t> stale_hyst_skips = 0;
    [[no_unique_address]] round_field<P.prefix_tables, std::uint64_t> orphan_adds = 0;
    // Code steps of a flexible or least-cost parse that took an entry
    // shorter than the longest match.
    std::uint64_t shorter_picks = 0;
};

// The dictionary of one coding run, with the records of the concepts that go
// with it: its trie, the matcher's tables of bitlex-r4f, the staleness gate
// (round 3 on) and the run's counters. All sit in the one record, so the
// loops that read the arrays' addresses and sizes find them side by side.
template <round_profile P>
struct dict_state {
    dict_config config;
    std::uint32_t dict_cap = 0;          // 2^W
    std::uint32_t dict_entries = 0;      // codes in use; the next code handed out
    std::uint32_t entry_slots = 0;       // codes the arrays hold (no code of the run reaches it)
    dict_entry* entries = nullptr;       // by code
    std::uint8_t* entry_bits = nullptr;  // decoders: the strings, MSB first, zero past `length`
    std::size_t entry_stride = 0;        // bytes per row of entry_bits (0 without strings)
    std::uint16_t* entry_len = nullptr;  // decoders: every code's length, as in `entries`
    dict_trie trie;
    [[no_unique_address]] round_field<P.prefix_tables, match_tables> tables;
    [[no_unique_address]] round_field<(P.round >= 3), stale_gate<P>> gate;
    dict_counters<P> counters;
};

// The bit string of `code` in a state that keeps strings (a decoder's).
template <round_profile P>
inline std::uint8_t* entry_string(const dict_state<P>& d, std::uint32_t code) {
    assert(d.entry_bits && code < d.entry_slots);
    return d.entry_bits + std::size_t{code} * d.entry_stride;
}

// Appends one node {-1, -1, -1} and returns its index.
template <round_profile P>
inline std::int32_t trie_new_node(dict_state<P>& d) {
    if (d.trie.node_count == d.trie.node_cap) {
        std::uint64_t cap = d.trie.node_cap ? d.trie.node_cap * 2 : initial_node_cap;
        if (cap > INT32_MAX) throw std::bad_alloc();
        d.trie.nodes = grow_array(d.trie.nodes, cap);
        d.trie.node_cap = cap;
    }
    assert(d.trie.node_count < d.trie.node_cap);
    std::uint64_t n = d.trie.node_count++;
    d.trie.nodes[n] = trie_node{-1, -1, -1};
    return static_cast<std::int32_t>(n);
}

// Restores the initial dictionary: codes 0 and 1 (and the escape code 2 when
// literal escapes are on), and the three initial trie nodes.
template <round_profile P>
void dict_reset(dict_state<P>& d) {
    const bool lit_escape = d.config.lit_escape;
    assert(d.entries && d.entry_slots >= 3);
    d.dict_entries = lit_escape ? 3 : 2;
    d.counters.resets += 1;
    if constexpr (P.round >= 4) {
        d.gate.run = 0;
        d.gate.since_reset = 0;
    }
    d.entries[0] = dict_entry{-1, 0, 1};
    d.entries[1] = dict_entry{-1, 1, 1};
    if (lit_escape) d.entries[escape_code] = dict_entry{-2, 0, 0};
    if (d.entry_bits) {
        std::memset(entry_string(d, 0), 0, d.entry_stride);
        std::memset(entry_string(d, 1), 0, d.entry_stride);
        entry_string(d, 1)[0] = 0x80;
        if (lit_escape) std::memset(entry_string(d, escape_code), 0, d.entry_stride);
        d.entry_len[0] = 1;
        d.entry_len[1] = 1;
        if (lit_escape) d.entry_len[escape_code] = 0;
    }
    if (d.trie.nodes) {
        d.trie.nodes[0] = trie_node{1, 2, -1};
        d.trie.nodes[1] = trie_node{-1, -1, 0};
        d.trie.nodes[2] = trie_node{-1, -1, 1};
        d.trie.entry_node[0] = 1;
        d.trie.entry_node[1] = 2;
        d.trie.node_count = 3;
    }
    if constexpr (P.prefix_tables) match_tables_reset(d.tables, lit_escape);
}

// Creates the state of one run: settings, counters at 0, `max_entry_len` 1,
// the entry array, with `with_strings` the entries' strings (decoders), and
// with `with_trie` `entry_node` and the node array. The staleness gate
// starts off and the prefix tables absent (stale_setup and
// prefix_tables_create set them up).
// The entry array always has room for code 2, so that W = 1 with literal
// escapes keeps its escape entry inside the array; `dict_cap` stays 2^W.
// Ends with the initial dictionary built and `resets` at 0.
//
// An encoder passes the number of input bits it parses, `input_bits`: each
// of its parse steps (code tokens and the virtual tokens of learning passes
// alike) consumes at least one bit not consumed by another and makes at most
// one add, and an add creates at most as many trie nodes as that step
// consumed bits. So it never uses more than 3 + input_bits codes or trie
// nodes, and a short input gets arrays of that size (the trie still grows
// by doubling when needed). A decoder passes the bits of its output: each of
// its adds follows a code token that wrote at least one bit, or a step of a
// learning pass that moved at least one bit on inside a run (the add of the
// previous code at an escape pair stands for that code's plain entry, which
// its own token did not make), whatever bytes its stream holds; so a short
// output never touches the large arrays that a full dictionary needs.
template <round_profile P>
void dict_create(dict_state<P>& d, const dict_config& c) {
    assert(c.width >= min_code_width && c.width <= max_code_width);
    assert(c.lmax >= 1 && c.lmax <= max_entry_bits);
    d = dict_state<P>{};
    d.config = c;
    d.dict_cap = std::uint32_t{1} << c.width;
    const std::uint64_t input_bits = c.input_bits;
    const std::uint64_t most = input_bits < UINT64_MAX - 3 ? input_bits + 3 : UINT64_MAX;
    std::uint32_t slots = d.dict_cap < 3 ? 3 : d.dict_cap;
    if (slots > most) slots = static_cast<std::uint32_t>(most);
    d.entry_slots = slots;
    // With a trie, `entry_node` shares the entries' array, after the entries.
    const std::size_t entry_bytes = sizeof(dict_entry) + (c.with_trie ? sizeof(std::int32_t) : 0);
    d.entries =
        reinterpret_cast<dict_entry*>(alloc_zeroed<std::uint8_t>(array_bytes(slots, entry_bytes)));
    d.entry_stride = c.with_strings ? entry_stride_for(c.lmax) : 0;
    d.entry_bits =
        c.with_strings ? alloc_zeroed<std::uint8_t>(array_bytes(slots, d.entry_stride)) : nullptr;
    d.entry_len = c.with_strings ? alloc_zeroed<std::uint16_t>(slots) : nullptr;
    if (c.with_trie) {
        d.trie.entry_node = reinterpret_cast<std::int32_t*>(d.entries + slots);
        d.trie.node_cap = initial_node_cap < most ? initial_node_cap : most;
        d.trie.nodes = alloc_array<trie_node>(d.trie.node_cap);
    }
    dict_reset(d);
    d.counters.resets = 0;
}

// Releases the arrays of a state; absent arrays are skipped. The record and
// its counters stay.
template <round_profile P>
void dict_free(dict_state<P>& d) {
    release(d.entries);
    release(d.entry_bits);
    release(d.entry_len);
    release(d.trie.nodes);
    d.entries = nullptr;
    d.entry_bits = nullptr;
    d.entry_len = nullptr;
    d.trie.entry_node = nullptr;
    d.trie.nodes = nullptr;
    if constexpr (P.round >= 3) stale_gate_release(d.gate);
    if constexpr (P.prefix_tables) match_tables_release(d.tables);
}

// A state's arrays forgotten without being released: the record keeps its
// counters and sizes, and dict_free on it releases nothing.
template <round_profile P>
void dict_forget_arrays(dict_state<P>& d) {
    d.entries = nullptr;
    d.entry_bits = nullptr;
    d.entry_len = nullptr;
    d.trie.entry_node = nullptr;
    d.trie.nodes = nullptr;
    if constexpr (P.round >= 3) d.gate.ring = nullptr;
    if constexpr (P.prefix_tables) d.tables = match_tables{};
}

// A state that owns its arrays: they are released when it goes (also through
// an exception), and they move with it. A coder builds its dictionary in one
// and hands it to its caller as the run's final dictionary: whole when asked
// for, else with its arrays released early and only its counters and sizes
// left. Read like a pointer: `d->counters.resets`, `*d`.
template <round_profile P>
class owned_dict {
public:
    owned_dict() = default;
    owned_dict(const owned_dict&) = delete;
    owned_dict& operator=(const owned_dict&) = delete;
    owned_dict(owned_dict&& o) noexcept : d_(o.d_) { dict_forget_arrays(o.d_); }
    owned_dict& operator=(owned_dict&& o) noexcept {
        if (this != &o) {
            dict_free(d_);
            d_ = o.d_;
            dict_forget_arrays(o.d_);
        }
        return *this;
    }
    ~owned_dict() { dict_free(d_); }

    dict_state<P>& operator*() { return d_; }
    const dict_state<P>& operator*() const { return d_; }
    dict_state<P>* operator->() { return &d_; }
    const dict_state<P>* operator->() const { return &d_; }

private:
    dict_state<P> d_{};
};

// Whether a coder hands back the final dictionary whole (its arrays kept,
// for a caller that looks inside) or only its counters and sizes (its arrays
// released as soon as the coder is done with them).
enum class final_dict : std::uint8_t { counters, whole };

// The child c of `node` as the next node of a walk. The nodes of a chain
// that one add created are consecutive, so the child is almost always
// node + 1: that value is taken on a predicted branch, and the next step's
// load need not wait for this step's (the empty asm keeps the compiler from
// replacing node + 1 by c, which is equal on that branch).
inline std::int32_t trie_next_node(std::int32_t node, std::int32_t c) {
    std::int32_t next = node + 1;
    if (__builtin_expect(c == next, 1))
        asm("" : "+r"(next));
    else
        next = c;
    return next;
}

// Longest entry that is a prefix of the bits [start, end) of data (core/
// match.hpp). One trie step per bit.
template <round_profile P>
inline match longest_match(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t start,
                           std::uint64_t end) {
    std::int32_t code = -1, len = 0;
    const trie_node* nodes = d.trie.nodes;
    std::int32_t node = 0;
    for (std::uint64_t i = start; i < end; ++i) {
        node = bit_at(data, i) ? nodes[node].child1 : nodes[node].child0;
        if (node < 0) break;
        std::int32_t e = nodes[node].entry;
        if (e >= 0) {
            code = e;
            len = static_cast<std::int32_t>(i - start + 1);
        }
    }
    return {code, len};
}

// A new code's place in the trie: the node takes the code unless it already
// carries one (a duplicate, counted in `dup_adds`), and the code records its
// node either way.
template <round_profile P>
inline void node_take_code(dict_state<P>& d, std::int32_t node, std::int32_t code) {
    // Below node_cap, not node_count: an orphan entry's walk starts at a node
    // from before a reset.
    assert(node > 0 && static_cast<std::uint64_t>(node) < d.trie.node_cap);
    assert(code >= 0 && static_cast<std::uint32_t>(code) < d.dict_cap);
    trie_node& n = d.trie.nodes[node];
    if (n.entry == -1)
        n.entry = code;
    else
        d.counters.dup_adds += 1;
    d.trie.entry_node[code] = node;
}

// Common tail of every encoder add: the node takes the new code (see
// node_take_code) and `dict_entries` advances. Returns the new code.
template <round_profile P>
inline std::int32_t add_tail(dict_state<P>& d, std::int32_t node) {
    assert(d.dict_entries < d.dict_cap && d.dict_entries < d.entry_slots);
    std::int32_t code = static_cast<std::int32_t>(d.dict_entries);
    node_take_code(d, node, code);
    d.dict_entries += 1;
    return code;
}

inline void note_length(std::uint32_t& max_len, std::uint32_t length) {
    if (length > max_len) max_len = length;
}

// Child of `node` for `bit`, created when missing.
template <round_profile P>
inline std::int32_t trie_child(dict_state<P>& d, std::int32_t node, unsigned bit) {
    assert(node >= 0 && static_cast<std::uint64_t>(node) < d.trie.node_cap);
    std::int32_t c = bit ? d.trie.nodes[node].child1 : d.trie.nodes[node].child0;
    if (c >= 0) return c;
    c = trie_new_node(d);
    if (bit)
        d.trie.nodes[node].child1 = c;
    else
        d.trie.nodes[node].child0 = c;
    return c;
}

// Where an encoder add ended in the trie: the new entry's node, and the node
// at depth 16 when the add crossed that depth (for the prefix tables), else -1.
struct add_result {
    std::int32_t code;
    std::int32_t node16;
};

// Encoder: plain entry extending code c by bit b.
template <round_profile P>
inline add_result trie_add_plain(dict_state<P>& d, std::int32_t c, unsigned b) {
    // c may lie at or above dict_entries (an orphan entry's base, from before
    // a reset), never past the arrays.
    assert(c >= 0 && static_cast<std::uint32_t>(c) < d.entry_slots && b <= 1);
    std::uint32_t code = d.dict_entries;
    std::uint16_t clen = d.entries[c].length;
    assert(clen >= 1 && clen < d.config.lmax);
    dict_entry& e = d.entries[code];
    e.first = c;
    e.second = static_cast<std::int32_t>(b);
    e.length = static_cast<std::uint16_t>(clen + 1);
    std::int32_t node = trie_child(d, d.trie.entry_node[c], b);
    add_tail(d, node);
    note_length(d.counters.max_entry_len, e.length);
    return add_result{static_cast<std::int32_t>(code), clen == 15 ? node : -1};
}

// Encoder: composite entry of p followed by c, whose string is the input bits
// [pos, q). The trie walk starts at p's node.
template <round_profile P>
inline add_result trie_add_composite(dict_state<P>& d, std::int32_t p, std::int32_t c,
                                     const std::uint8_t* data, std::uint64_t pos, std::uint64_t q) {
    std::uint32_t code = d.dict_entries;
    std::uint16_t plen = d.entries[p].length;
    dict_entry& e = d.entries[code];
    e.first = p;
    e.second = c;
    e.length = static_cast<std::uint16_t>(plen + d.entries[c].length);
    // The new string is p's followed by the input bits that c matched.
    assert(p >= 0 && static_cast<std::uint32_t>(p) < d.entry_slots && plen >= 1);
    assert(c >= 0 && static_cast<std::uint32_t>(c) < d.dict_entries);
    assert(q - pos == d.entries[c].length && e.length <= d.config.lmax);
    std::int32_t node = d.trie.entry_node[p];
    std::int32_t node16 = -1;
    // Step s of the walk (from 0) reaches depth plen + s + 1.
    std::uint64_t step16 = plen <= 15 ? static_cast<std::uint64_t>(15 - plen) : UINT64_MAX;
    for (std::uint64_t i = pos; i < q; ++i) {
        node = trie_child(d, node, bit_at(data, i));
        if constexpr (P.prefix_tables) {
            if (i - pos == step16) node16 = node;
        }
    }
    add_tail(d, node);
    note_length(d.counters.max_entry_len, e.length);
    return add_result{static_cast<std::int32_t>(code), node16};
}

// Decoder: the string of the plain code being defined, the one the writer
// added right after `prev` and used at once: prev's string followed by its
// own first bit. Written into `out` (a row of at least `entry_stride` bytes,
// 8-aligned); returns its length. The caller checks that the code may exist.
template <round_profile P>
inline std::uint32_t pending_plain_string(const dict_state<P>& d, std::int32_t prev,
                                          std::uint8_t* out) {
    assert(prev >= 0 && d.dict_entries < d.dict_cap);
    const std::uint32_t plen = d.entry_len[prev];
    assert(plen >= 1 && plen < static_cast<std::uint32_t>(d.config.lmax));
    const std::uint8_t* pbits = entry_string(d, static_cast<std::uint32_t>(prev));
    copy_row(out, pbits, d.entry_stride);
    if (pbits[0] & 0x80) out[plen >> 3] |= static_cast<std::uint8_t>(0x80u >> (plen & 7));
    return plen + 1u;
}

// Decoder: plain entry extending `prev` by bit b, with its bit string.
// Touches no trie. Returns the new code.
template <round_profile P>
inline std::int32_t record_add_plain(dict_state<P>& d, std::int32_t prev, unsigned b) {
    std::uint32_t code = d.dict_entries;
    assert(code < d.dict_cap && code < d.entry_slots && b <= 1);
    assert(prev >= 0 && static_cast<std::uint32_t>(prev) < d.entry_slots);
    const dict_entry& pe = d.entries[prev];
    assert(pe.length >= 1 && pe.length < d.config.lmax);
    dict_entry& e = d.entries[code];
    std::uint16_t plen = pe.length;
    std::uint8_t* bits = entry_string(d, code);
    if (code != static_cast<std::uint32_t>(prev))
        copy_row(bits, entry_string(d, static_cast<std::uint32_t>(prev)), d.entry_stride);
    if (b) bits[plen >> 3] |= static_cast<std::uint8_t>(0x80u >> (plen & 7));
    e.first = prev;
    e.second = static_cast<std::int32_t>(b);
    e.length = static_cast<std::uint16_t>(plen + 1);
    d.entry_len[code] = e.length;
    note_length(d.counters.max_entry_len, e.length);
    d.dict_entries += 1;
    return static_cast<std::int32_t>(code);
}

// Decoder: composite entry of p followed by c, with its bit string.
// Touches no trie. Returns the new code.
template <round_profile P>
inline std::int32_t record_add_composite(dict_state<P>& d, std::int32_t p, std::int32_t c) {
    std::uint32_t code = d.dict_entries;
    assert(code < d.dict_cap && code < d.entry_slots);
    assert(p >= 0 && static_cast<std::uint32_t>(p) < d.entry_slots);
    assert(c >= 0 && static_cast<std::uint32_t>(c) < d.entry_slots);
    dict_entry& e = d.entries[code];
    const dict_entry& pe = d.entries[p];
    const dict_entry& ce = d.entries[c];
    std::uint16_t plen = pe.length;
    std::uint16_t clen = ce.length;
    assert(plen >= 1 && clen >= 1 && plen + clen <= d.config.lmax);
    std::uint8_t* bits = entry_string(d, code);
    const std::uint8_t* pbits = entry_string(d, static_cast<std::uint32_t>(p));
    const std::uint8_t* cbits = entry_string(d, static_cast<std::uint32_t>(c));
    if (code == static_cast<std::uint32_t>(c)) {
        // c is being overwritten (only possible for a stale code); keep its bits.
        alignas(8) std::uint8_t tmp[max_entry_stride];
        copy_row(tmp, cbits, d.entry_stride);
        if (code != static_cast<std::uint32_t>(p)) copy_row(bits, pbits, d.entry_stride);
        bits_append_words(bits, plen, tmp, clen);
    } else {
        if (code != static_cast<std::uint32_t>(p)) copy_row(bits, pbits, d.entry_stride);
        bits_append_words(bits, plen, cbits, clen);
    }
    e.first = p;
    e.second = c;
    e.length = static_cast<std::uint16_t>(plen + clen);
    d.entry_len[code] = e.length;
    note_length(d.counters.max_entry_len, e.length);
    d.dict_entries += 1;
    return static_cast<std::int32_t>(code);
}

// Decoder side of a trie insertion: walks from start_node along the first
// nbits bits of `bits` (MSB first), creating missing nodes, and gives the node
// reached to `code` (unless the node carries an entry already: a duplicate).
// With nbits 0 the node is start_node. Returns the node. The caller writes
// the entry record and advances `dict_entries`. Touches no prefix table:
// bitlex-r4f uses it as is for orphan entries.
template <round_profile P>
inline std::int32_t trie_insert_walk(dict_state<P>& d, std::int32_t start_node,
                                     const std::uint8_t* bits, std::uint32_t nbits,
                                     std::int32_t code) {
    assert(nbits <= static_cast<std::uint32_t>(d.config.lmax));
    std::int32_t node = start_node;
    for (std::uint32_t i = 0; i < nbits; ++i) node = trie_child(d, node, bit_at(bits, i));
    node_take_code(d, node, code);
    return node;
}

// The decoders' insertion in the programs without prefix tables.
template <round_profile P>
inline std::int32_t trie_insert_dec(dict_state<P>& d, std::int32_t start_node,
                                    const std::uint8_t* bits, std::uint32_t nbits,
                                    std::int32_t code) requires(!P.prefix_tables) {
    return trie_insert_walk(d, start_node, bits, nbits, code);
}

}  // namespace bitlex

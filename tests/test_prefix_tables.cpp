// The sixteen-bit prefix tables of bitlex-r4f: lookup values, the reset
// state, the range and depth-16 updates of single adds on both sides, the
// 24-bit fall-back of the match, and the decoder's choice to keep tables.
// Tables are compared whole, as 65536-element snapshots.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/dict.hpp"
#include "core/dict_adds.hpp"
#include "core/dict_match.hpp"
#include "core/prefix_tables.hpp"
#include "test_data.hpp"
#include "tokens/literal_runs.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {
namespace {

constexpr round_profile F = profile_r4f;
using D = dict_state<F>;
using table = std::vector<std::int32_t>;

// The tables as their values read (not as stored).
table node_snapshot(const D& d) {
    table t(prefix_table_size);
    for (std::uint32_t v = 0; v < prefix_table_size; ++v) t[v] = prefix_node16(d, v);
    return t;
}

// best16 is stored XORed with the value's first bit, so only prefix_best16 gives the code itself:
// a stored 1 at 0xFFFF reads as code 0.
table best_snapshot(const D& d) {
    table t(prefix_table_size);
    for (std::uint32_t v = 0; v < prefix_table_size; ++v) t[v] = prefix_best16(d, v);
    return t;
}

// Lookup value of the bit-by-bit concatenation of the two strings.
std::uint16_t first16_by_bits(const std::uint8_t* a, int a_len, const std::uint8_t* b, int b_len) {
    // The count n runs on through both loops, so b fills only the places a left free. The last
    // shift left-aligns a short result: 101 and 11 give 10111 (0x17) with n = 5, and 0x17 << 11 is
    // 0xB800. Two empty strings shift a zero by 16, which 32 bits still hold.
    std::uint32_t v = 0;
    int n = 0;
    for (int i = 0; i < a_len && n < 16; ++i, ++n) v = (v << 1) | bit_at(a, i);
    for (int i = 0; i < b_len && n < 16; ++i, ++n) v = (v << 1) | bit_at(b, i);
    return static_cast<std::uint16_t>(v << (16 - n));
}

// A fresh encoder state with tables, lit_escape off (codes from 2).
void make_encoder(D& d, int lmax = 1024) {
    dict_create(d, dict_config{.width = 16,
                               .lmax = lmax,
                               .comp = true,
                               .reset = true,
                               .lit_escape = false,
                               .with_trie = true,
                               .with_strings = false});
    // The flag asks for f16 too, the first sixteen bits of each code's string; without it f16
    // stays null.
    prefix_tables_create(d, true);
}

void expect_reset_state(const D& d, const char* what) {
    // Mismatches are counted, so a broken table fails with one number and not with thousands of
    // lines. After a reset only the one-bit strings are left: no value has a node at depth 16, and
    // the best code is the value's own first bit, 0 up to 0x7FFF and 1 from 0x8000.
    std::uint32_t bad_node = 0, bad_best = 0;
    for (std::uint32_t v = 0; v < prefix_table_size; ++v) {
        bad_node += prefix_node16(d, v) != -1;
        bad_best += prefix_best16(d, v) != static_cast<std::int32_t>(v >> 15);
    }
    EXPECT_EQ(bad_node, 0u) << what;
    EXPECT_EQ(bad_best, 0u) << what;
}

TEST(PrefixTables, First16) {
    const std::uint8_t b101[] = {0xA0}, b11[] = {0xC0};
    EXPECT_EQ(first16(b101, 3, b11, 2), 0xB800);
    // Twenty bits already fill the result, and so do exactly sixteen, so b must add nothing in
    // either case.
    const std::uint8_t twenty[] = {0x12, 0x34, 0x50};
    EXPECT_EQ(first16(twenty, 20, b11, 2), 0x1234);
    EXPECT_EQ(first16(twenty, 16, b11, 2), 0x1234);

    // Every pair of lengths up to 20 against the bit-by-bit concatenation;
    // bits past a length are junk that must not show.
    const std::uint8_t a[] = {0xD6, 0x3B, 0xE9}, b[] = {0x7C, 0xA5, 0x1F};
    for (int al = 0; al <= 20; ++al)
        for (int bl = 0; bl <= 20; ++bl)
            ASSERT_EQ(first16(a, al, b, bl), first16_by_bits(a, al, b, bl)) << al << " " << bl;
}

TEST(PrefixTables, ResetStateOfEncoderAndDecoderTables) {
    D d;
    dict_create(d, dict_config{.width = 12,
                               .lmax = 128,
                               .comp = true,
                               .reset = true,
                               .lit_escape = true,
                               .with_trie = true,
                               .with_strings = false});
    prefix_tables_create(d, true);
    expect_reset_state(d, "encoder");
    // Codes 0 and 1 are the one-bit strings, left-aligned. With lit_escape on, code 2 is the
    // escape and spells no bits, so its row reads zero.
    EXPECT_EQ(d.tables.f16[0], 0x0000);
    EXPECT_EQ(d.tables.f16[1], 0x8000);
    EXPECT_EQ(d.tables.f16[2], 0x0000);
    // Entries added, then a reset: the tables go back as well.
    std::uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A};
    for (int i = 0; i < 40; ++i) {
        std::int32_t c, m;
        {
            const match found = longest_match_enc(d, data, 0, 64);
            c = found.code;
            m = found.len;
        }
        // The match starts at bit 0, so data's first m bits are also its second half and the run
        // of ones doubles: 1, 2, 4, 8, 16, 32. The fourth add reaches depth 16. Data has only 32
        // leading ones, so the match stays at 32 from there and later adds repeat the same string.
        enc_add_composite(d, c, c, data, 0, static_cast<std::uint64_t>(m));
    }
    // The tables must have left their reset values first, or the check after dict_reset would
    // prove nothing.
    EXPECT_NE(prefix_node16(d, 0xFFFF), -1);
    EXPECT_NE(prefix_best16(d, 0xFFFF), 1);
    dict_reset(d);
    expect_reset_state(d, "encoder after adds");
    dict_free(d);
    EXPECT_EQ(d.tables.node16, nullptr);

    dict_create(d, dict_config{.width = 12,
                               .lmax = 128,
                               .comp = true,
                               .reset = true,
                               .lit_escape = true,
                               .with_trie = true,
                               .with_strings = true});
    prefix_tables_create(d, false);
    expect_reset_state(d, "decoder");
    EXPECT_EQ(d.tables.f16, nullptr);
    dict_free(d);
}

TEST(PrefixTables, AllOnesSixteenBitPlainEntry) {
    D d;
    make_encoder(d);
    std::int32_t c = 1;  // the strings 11, 111, ..., fifteen ones
    // Codes start at 2 here, so the entry of len ones gets code len, and the sixteen-bit one added
    // after the snapshots gets code 16.
    for (int len = 2; len <= 15; ++len) {
        enc_add_plain(d, c, 1);
        c = static_cast<std::int32_t>(d.dict_entries - 1);
    }
    const table node_before = node_snapshot(d), best_before = best_snapshot(d);
    enc_add_plain(d, c, 1);
    const std::int32_t code = static_cast<std::int32_t>(d.dict_entries - 1);
    table node_expect = node_before, best_expect = best_before;
    // A sixteen-bit entry covers one value only. 0xFFFE, which shares the first fifteen ones, must
    // keep code 15, and 0xFFFF gets its first node.
    node_expect[0xFFFF] = d.trie.entry_node[code];
    best_expect[0xFFFF] = code;
    EXPECT_EQ(node_snapshot(d), node_expect);
    EXPECT_EQ(best_snapshot(d), best_expect);
    EXPECT_EQ(d.tables.f16[code], 0xFFFF);
    dict_free(d);
}

TEST(PrefixTables, ShortEntryCoversItsRangeAndDuplicatesKeepTheOldCode) {
    D d;
    make_encoder(d);
    const std::uint8_t ten[] = {0x80};
    enc_add_plain(d, 1, 0);                 // 2: 10
    enc_add_composite(d, 2, 2, ten, 0, 2);  // 3: 1010, before its prefix 101
    // Every string in this test is shorter than sixteen bits, so node16 must come out unchanged at
    // the end.
    const table node_before = node_snapshot(d);
    table best_expect = best_snapshot(d);
    enc_add_plain(d, 2, 1);  // 4: 101, all of 0xA000..0xBFFF but the values of 1010
    // 101 covers 0xA000 to 0xBFFF, but 0xA000 to 0xAFFF begin with the longer 1010 and stay with
    // code 3. An add may overwrite a value only where its string is longer than the one already
    // there.
    for (std::uint32_t v = 0xB000; v < 0xC000; ++v) best_expect[v] = 4;
    EXPECT_EQ(best_snapshot(d), best_expect);
    EXPECT_EQ(prefix_best16(d, 0xA000), 3);
    EXPECT_EQ(d.tables.f16[4], 0xA000);

    // A repeated string still takes a new code, so f16, which is indexed by code, gets a row for
    // it, while best16 goes on answering with code 4.
    enc_add_plain(d, 2, 1);  // 5: 101 again
    EXPECT_EQ(d.counters.dup_adds, 1u);
    EXPECT_EQ(best_snapshot(d), best_expect);
    EXPECT_EQ(node_snapshot(d), node_before);
    EXPECT_EQ(d.tables.f16[5], 0xA000);
    dict_free(d);
}

TEST(PrefixTables, MatchFallsBackToTheTrieBelow24Bits) {
    // A lie planted in best16 shows which path answered.
    D d;
    dict_create(d, dict_config{.width = 16,
                               .lmax = 128,
                               .comp = true,
                               .reset = false,
                               .lit_escape = false,
                               .with_trie = true,
                               .with_strings = false});
    prefix_tables_create(d, false);
    d.tables.best16[0xFFFF] = 0 ^ 1;  // code 0, stored XOR the value's first bit
    const std::uint8_t data[] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::int32_t c, m;
    {
        // With 23 bits left the planted entry must not be read: the trie walk answers with the
        // true code 1.
        const match found = longest_match_enc(d, data, 0, 23);
        c = found.code;
        m = found.len;
    }
    EXPECT_EQ(c, 1);
    {
        // Again 23 bits, now from bit 8: what counts is the distance from start to end, not the
        // end position.
        const match found = longest_match_enc(d, data, 8, 31);
        c = found.code;
        m = found.len;
    }
    EXPECT_EQ(c, 1);
    {
        // One bit more and the table answers, so the planted code 0 comes back with that code's
        // length, 1.
        const match found = longest_match_enc(d, data, 0, 24);
        c = found.code;
        m = found.len;
    }
    EXPECT_EQ(c, 0);
    EXPECT_EQ(m, 1);
    {
        const match found = longest_match_enc(d, data, 8, 32);
        c = found.code;
        m = found.len;
    }
    EXPECT_EQ(c, 0);
    dict_free(d);
}

// A random walk of adds, resets and orphan adds, made on an encoder state
// (static tables) and a decoder state (heap tables) in the same order: both
// keep equal tables, and on both the match through the tables equals the
// trie walk at every position of a probe.
TEST(PrefixTables, DecoderInsertionsKeepTheEncodersTables) {
    D e, dd;
    make_encoder(e, 48);
    // Both states need the same width, lmax and lit_escape, or their codes would drift apart. Only
    // this one keeps strings, and the encoder's composite adds below borrow them.
    dict_create(dd, dict_config{.width = 16,
                                .lmax = 48,
                                .comp = true,
                                .reset = true,
                                .lit_escape = false,
                                .with_trie = true,
                                .with_strings = true});
    prefix_tables_create(dd, false);
    const test::bytes probe = test::make_prose(256, 7);
    const std::uint64_t probe_bits = probe.size() * 8;
    std::uint64_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        // A linear congruential step that wraps modulo 2^64. The result comes from the high bits
        // because the low ones of such a generator repeat with short periods. n must not be zero.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(seed >> 33) % n;
    };
    std::uint32_t orphans = 0;
    std::int32_t orphan = -1;  // the orphan code since the last reset, never built on
    // False means the draw hit the orphan, and the caller skips the step. Codes are drawn from e
    // alone, which is enough while both states make the same adds.
    auto pick = [&](std::int32_t& code) {
        code = static_cast<std::int32_t>(next(e.dict_entries));
        return code != orphan;
    };
    for (int step = 0; step < 6000; ++step) {
        std::uint32_t r = next(1000);
        std::int32_t p, c;
        if (r < 2 && e.dict_entries > 40) {
            // A reset, then one add built on a code from before it.
            do p = static_cast<std::int32_t>(2 + next(e.dict_entries - 2));
            while (e.entries[p].length >= 48 || p == orphan);
            // p was drawn before this reset, at least one bit below lmax so that the add still
            // fits. Its string is gone from the trie afterwards, which makes the next add an
            // orphan.
            dict_reset(e);
            dict_reset(dd);
            // Read after the reset and before the add, dict_entries is the code that the orphan is
            // about to take.
            orphan = static_cast<std::int32_t>(e.dict_entries);
            ++orphans;
            if (r == 0) {
                enc_add_plain(e, p, 1);
                dec_add_plain(dd, p, 1);
            } else {
                enc_add_composite(e, p, 0, entry_string(dd, 0), 0, 1);
                dec_add_composite(dd, p, 0);
            }
        } else if (r < 300) {
            if (!pick(c) || e.entries[c].length >= 48) continue;
            unsigned b = next(2);
            enc_add_plain(e, c, b);
            dec_add_plain(dd, c, b);
        } else {
            if (!pick(p) || !pick(c) || e.entries[p].length + e.entries[c].length > 48) continue;
            // Encoder adds take the second string as bits in a buffer, the decoder's only as a
            // code. e has no strings, so the bits come from dd, where code c spells the same.
            enc_add_composite(e, p, c, entry_string(dd, static_cast<std::uint32_t>(c)), 0,
                              dd.entries[c].length);
            dec_add_composite(dd, p, c);
        }
        if (e.dict_entries == e.dict_cap) {
            dict_reset(e);
            dict_reset(dd);
            // The orphan's code is free again and will go to an ordinary entry, so it must no
            // longer be avoided.
            orphan = -1;
        }
        // Whole-table comparisons and 2048 probe positions are slow, so they run at most twelve
        // times in the walk.
        if (step % 500 != 499) continue;
        // node16 holds trie node numbers, so the snapshots can agree only if both tries made their
        // nodes in the same order.
        ASSERT_EQ(e.trie.node_count, dd.trie.node_count);
        ASSERT_EQ(node_snapshot(e), node_snapshot(dd)) << step;
        ASSERT_EQ(best_snapshot(e), best_snapshot(dd)) << step;
        for (std::uint64_t s = 0; s < probe_bits; ++s) {
            // The walk on e is the reference for both states, so dd must give the same codes as
            // well as the same lengths. The last 23 positions have fewer than 24 bits left and
            // take the fall-back.
            const match walked = longest_match(e, probe.data(), s, probe_bits);
            ASSERT_TRUE(longest_match_enc(e, probe.data(), s, probe_bits) == walked)
                << step << " " << s;
            ASSERT_TRUE(longest_match_enc(dd, probe.data(), s, probe_bits) == walked);
        }
    }
    EXPECT_GT(orphans, 0u);
    // Nothing is ever built on an orphan, so each one counts exactly once in each state.
    EXPECT_EQ(e.counters.orphan_adds, orphans);
    EXPECT_EQ(dd.counters.orphan_adds, orphans);
    dict_free(e);
    dict_free(dd);
}

TEST(PrefixTables, DecoderKeepsTablesWhenLiteralsAreTwoFifths) {
    struct example {
        const char* what;
        std::vector<token> t;
        std::uint64_t out_bytes;
        bool wanted;
    };
    // Token 2 is the escape and the token after it the number of literal bytes; tables are wanted
    // from two fifths of the output on. 4 of 10 bytes passes, 4 of 11 does not, and 2 + 3 = 5 of
    // 12 does. In {2, 2, 5, 0} the second 2 is a length: taken as an escape too, it would make 7
    // of 15 and pass. Empty output is refused whatever the tokens say, and an escape with no
    // length after it adds nothing.
    const example cases[] = {
        {"empty output", {2, 4}, 0, false},
        {"exactly two fifths", {0, 2, 4, 1}, 10, true},
        {"just below", {0, 2, 4, 1}, 11, false},
        {"a length token 2 is no escape", {2, 2, 5, 0}, 15, false},
        {"two runs add up", {2, 2, 7, 2, 3, 0}, 12, true},
        {"escape cut short", {0, 0, 2}, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoder_tables_wanted(c.t.data(), c.t.size(), c.out_bytes), c.wanted) << c.what;
}

}  // namespace
}  // namespace bitlex

// The dictionary, its trie, and the adds of both sides.
#include <gtest/gtest.h>

#include "core/dict.hpp"
#include "core/reset_policy.hpp"

namespace bitlex {
namespace {

using D = dict_state<profile_r4>;

TEST(Dict, FreshDictionaryWithAndWithoutEscape) {
    D d;
    dict_create(d, dict_config{.width = 16,
                               .lmax = 128,
                               .comp = true,
                               .reset = false,
                               .lit_escape = false,
                               .with_trie = true,
                               .with_strings = false});
    // The one-bit strings 0 and 1 hold codes 0 and 1 from the start, so the first add gets code 2.
    // The cap follows from the width: 2^16 = 65536.
    EXPECT_EQ(d.dict_entries, 2u);
    EXPECT_EQ(d.dict_cap, 65536u);
    EXPECT_EQ(d.counters.resets, 0u);
    EXPECT_EQ(d.counters.max_entry_len, 1u);
    // Three nodes are the root and one child for each one-bit string.
    EXPECT_EQ(d.trie.node_count, 3u);
    dict_free(d);

    dict_create(d, dict_config{.width = 16,
                               .lmax = 128,
                               .comp = true,
                               .reset = false,
                               .lit_escape = true,
                               .with_trie = true,
                               .with_strings = false});
    // The escape takes code 2, right after the two one-bit strings, which moves the first added
    // string to code 3. Its entry is told apart by first = -2 and length 0, as it stands for no
    // bits.
    EXPECT_EQ(d.dict_entries, 3u);
    EXPECT_EQ(d.entries[2].first, -2);
    EXPECT_EQ(d.entries[2].length, 0);
    // No match ever yields the escape code.
    const std::uint8_t data[] = {0x40};
    std::int32_t code, len;
    {
        const match found = longest_match(d, data, 0, 8);
        code = found.code;
        len = found.len;
    }
    // 0x40 starts with the bits 01. With nothing added, no entry holds 01, so the match stops
    // after the first bit with code 0.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(len, 1);
    dict_free(d);
}

TEST(Dict, WidthOneWithEscapeKeepsTheEscapeInsideTheArray) {
    D d;
    dict_create(d, dict_config{.width = 1,
                               .lmax = 128,
                               .comp = true,
                               .reset = true,
                               .lit_escape = true,
                               .with_trie = true,
                               .with_strings = false});
    EXPECT_EQ(d.dict_cap, 2u);
    // Width 1 gives 2^1 = 2 codes, both used by the one-bit strings, so the escape at index 2 lies
    // one past the cap. The entry array therefore needs room for at least three entries here,
    // whatever the cap says.
    EXPECT_EQ(d.dict_entries, 3u);
    EXPECT_EQ(d.entries[2].first, -2);
    // The reset runs while the count, 3, is already above the cap, 2.
    dict_reset(d);
    dict_free(d);
}

TEST(Dict, LongestMatchOverEmptyAndOneBitRanges) {
    D d;
    dict_create(d, dict_config{.width = 16,
                               .lmax = 128,
                               .comp = true,
                               .reset = false,
                               .lit_escape = false,
                               .with_trie = true,
                               .with_strings = false});
    const std::uint8_t data[] = {0x80};
    // Starting at 7, a value neither match returns, shows that both results are really set.
    std::int32_t code = 7, len = 7;
    {
        const match found = longest_match(d, data, 8, 8);
        code = found.code;
        len = found.len;
    }
    // The last two arguments are the first bit and the end bit, so 8 to 8 is empty even though it
    // starts just past the only byte. An empty range gives code -1 and length 0.
    EXPECT_EQ(code, -1);
    EXPECT_EQ(len, 0);
    {
        const match found = longest_match(d, data, 0, 1);
        code = found.code;
        len = found.len;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(len, 1);
    dict_free(d);
}

TEST(Dict, AddsAreMatchedLongestFirstAndDuplicatesKeepTheOldCode) {
    D d;
    dict_create(d, dict_config{.width = 16,
                               .lmax = 128,
                               .comp = true,
                               .reset = false,
                               .lit_escape = false,
                               .with_trie = true,
                               .with_strings = false});
    const std::uint8_t data[] = {0b01100000};
    // Plain 01 (code 2), composite 0+11... build 011 from 01 and 1 (code 3).
    trie_add_plain(d, 0, 1);
    // Bit 2 of 01100000 is 1, the string of code 1, so 01 joined with 1 makes 011 under code 3.
    trie_add_composite(d, 2, 1, data, 2, 3);
    std::int32_t code, len;
    {
        const match found = longest_match(d, data, 0, 8);
        code = found.code;
        len = found.len;
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(len, 3);
    // The same string 01 again: a duplicate under code 4.
    trie_add_plain(d, 0, 1);
    EXPECT_EQ(d.counters.dup_adds, 1u);
    // Two initial entries and three adds: the duplicate still uses up code 4, so later codes are
    // numbered as if the string were new.
    EXPECT_EQ(d.dict_entries, 5u);
    {
        // Ending the range at bit 2 keeps 011 out of reach and leaves 01 as the longest match.
        const match found = longest_match(d, data, 0, 2);
        code = found.code;
        len = found.len;
    }
    EXPECT_EQ(code, 2);
    // Both codes lead to one node, and that node goes on naming the older code 2.
    EXPECT_EQ(d.trie.entry_node[4], d.trie.entry_node[2]);
    EXPECT_EQ(d.counters.max_entry_len, 3u);
    dict_free(d);
}

TEST(Dict, NodeArrayDoublesAndKeepsIndices) {
    D d;
    dict_create(d, dict_config{.width = 16,
                               .lmax = 1024,
                               .comp = false,
                               .reset = false,
                               .lit_escape = false,
                               .with_trie = true,
                               .with_strings = false});
    std::int32_t code = 0;
    // A chain of 70000 plain 0-extensions would exceed lmax; use many short chains.
    std::int32_t first_node = -1;
    // Nodes are taken straight from the allocator, with no strings added. The first one is
    // remembered by index, which stays usable when the array grows.
    for (int i = 0; i < 70000; ++i) {
        std::int32_t n = trie_new_node(d);
        if (i == 0) first_node = n;
    }
    // 3 initial nodes and 70000 new ones make 70003, more than 65536, so doubling has to reach
    // 2^17 = 131072.
    EXPECT_GE(d.trie.node_cap, 131072u);
    EXPECT_EQ(d.trie.node_count, 70003u);
    EXPECT_EQ(first_node, 3);
    EXPECT_EQ(d.trie.nodes[first_node].entry, -1);
    (void)code;
    dict_free(d);
}

TEST(Dict, ResetRestoresTheInitialTrieAndCounts) {
    D d;
    dict_create(d, dict_config{.width = 2,
                               .lmax = 128,
                               .comp = false,
                               .reset = true,
                               .lit_escape = false,
                               .with_trie = true,
                               .with_strings = false});
    trie_add_plain(d, 0, 0);
    trie_add_plain(d, 1, 1);
    // Width 2 gives a cap of 4, so 00 and 11 fill the dictionary before the reset.
    EXPECT_EQ(d.dict_entries, 4u);
    dict_reset(d);
    EXPECT_EQ(d.dict_entries, 2u);
    EXPECT_EQ(d.counters.resets, 1u);
    EXPECT_EQ(d.trie.node_count, 3u);
    // A child link left from 00 would lead a later match to a node beyond the three that remain.
    EXPECT_EQ(d.trie.nodes[1].child0, -1);
    EXPECT_EQ(d.counters.max_entry_len, 2u);  // counters survive a reset
    dict_free(d);
}

TEST(Dict, DecoderAddsBuildTheBitStrings) {
    D d;
    dict_create(d, dict_config{.width = 16,
                               .lmax = 1024,
                               .comp = true,
                               .reset = false,
                               .lit_escape = false,
                               .with_trie = false,
                               .with_strings = true});
    std::int32_t c2 = record_add_plain(d, 1, 0);        // 10
    std::int32_t c3 = record_add_composite(d, c2, c2);  // 1010
    std::int32_t c4 = record_add_composite(d, c3, 1);   // 10101
    EXPECT_EQ(d.entries[c4].length, 5);
    // Bits are packed from the high end of each byte: 10101 padded with zeros is 10101000, or
    // 0xA8.
    EXPECT_EQ(entry_string(d, static_cast<std::uint32_t>(c4))[0], 0xA8);
    EXPECT_EQ(entry_string(d, static_cast<std::uint32_t>(c4))[1], 0x00);
    // Joining a long string with itself up to 1024 bits stays inside the entry.
    std::int32_t c = c3;
    // Each round passes the same entry as both halves, and the last one lands exactly on lmax.
    for (int i = 0; i < 8; ++i) c = record_add_composite(d, c, c);  // 4 * 2^8 = 1024 bits
    EXPECT_EQ(d.entries[c].length, 1024);
    EXPECT_EQ(entry_string(d, static_cast<std::uint32_t>(c))[127], 0xAA);
    // 1024 bits fill bytes 0 to 127. Byte 128 is the first one past the string and must still read
    // as zero, so the join may not spill over.
    EXPECT_EQ(entry_string(d, static_cast<std::uint32_t>(c))[128], 0);
    dict_free(d);
}

}  // namespace
}  // namespace bitlex

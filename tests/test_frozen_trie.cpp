// The matcher of the bitlex-r4f encoder against the bit-serial trie walk.
//
// A full dictionary without reset never changes again, so the final state of
// an encoder run is the state in which its frozen trie answered every match
// since it was built. The frozen copy replaces the bitlex-r4f trie, so the
// reference is the trie walk longest_match on the final state of bitlex-r4,
// whose dictionary is the same: compared at every start position and at
// ends around every length the frozen walk treats apart (under 16 bits, the
// 16 bits of a lookup value, the 57-bit edges, the margin at the end of the
// input), this covers every match the frozen trie made. Runs with reset on
// never freeze; their final states check the prefix tables the same way.
// Each run's token stream must also equal that of bitlex-r4.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/alloc.hpp"
#include "core/coding_options.hpp"
#include "test_data.hpp"
#include "tokens/match.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {
namespace {

using test::bytes;
constexpr round_profile R4 = profile_r4;
constexpr round_profile R4F = profile_r4f;

struct options {
    const char* what;
    coding_options set;
};

// An encoder run that keeps its final dictionary whole.
template <round_profile P>
token_run<P> encode(const bytes& in, const options& o) {
    return encode_tokens<P>(in.data(), in.size(), codec_params_of<P>(o.set), final_dict::whole);
}

template <round_profile P>
std::vector<token> tokens_of(const token_run<P>& r) {
    return std::vector<token>(r.token_data(), r.token_data() + r.token_count);
}

// What the comparison of one run saw.
struct seen {
    bool frozen = false;
    std::uint64_t mismatches = 0;
    std::uint64_t dup_adds = 0;
};

seen compare(const bytes& in, const options& o) {
    seen s;
    const token_run<R4> reference = encode<R4>(in, o);
    const token_run<R4F> run = encode<R4F>(in, o);
    EXPECT_EQ(tokens_of(run), tokens_of(reference));
    const dict_state<R4>& d4 = *reference.dict;
    const dict_state<R4F>& d = *run.dict;
    s.frozen = d.tables.frozen.top_node != nullptr;
    s.dup_adds = d.counters.dup_adds;
    const std::uint64_t nbits = in.size() * 8;
    const std::uint64_t lengths[] = {1,  2,  15, 16, 17, 23, 24,  40, 56,
                                     57, 58, 72, 73, 74, 90, 129, 130};
    for (std::uint64_t start = 0; start < nbits; ++start) {
        // To the end of the input, and to a few ends short of it, varied
        // from one start to the next.
        std::uint64_t ends[4] = {nbits, 0, 0, 0};
        for (int k = 1; k < 4; ++k) ends[k] = start + lengths[(start * 7 + 5 * k) % 17];
        for (std::uint64_t end : ends) {
            if (end > nbits) continue;
            std::int32_t c0, m0, c1, m1;
            longest_match(d4, in.data(), end, start, c0, m0);
            dict_match(d, in.data(), end, start, c1, m1);
            s.mismatches += c0 != c1 || m0 != m1;
        }
    }
    return s;
}

bytes repeat(std::initializer_list<std::uint8_t> unit, std::size_t n) {
    bytes out;
    while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(n);
    return out;
}

// Copies of one random block, each with one bit flipped: long unbranching
// chains that branch off one another at every depth.
bytes flipped_copies(std::size_t n) {
    const bytes block = test::make_random(97, 11);
    bytes out;
    std::uint32_t x = 7;
    while (out.size() < n) {
        const std::size_t at = out.size();
        out.insert(out.end(), block.begin(), block.end());
        x = x * 1103515245u + 12345u;
        out[at + (x >> 8) % block.size()] ^= static_cast<std::uint8_t>(1u << ((x >> 4) & 7));
    }
    out.resize(n);
    return out;
}

struct named_input {
    const char* what;
    bytes data;
};

std::vector<named_input> inputs() {
    return {
        {"prose", test::make_prose(4000)},
        {"source", test::make_source(4000)},
        {"executable", test::make_executable(4000)},
        {"random", test::make_random(3000)},
        {"zeros", bytes(3000, 0x00)},  // one deep chain: edges of 57 bits and split
        {"0x55", repeat({0x55}, 3000)},
        {"two words", repeat({'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a', ' '}, 4000)},
        {"flipped copies", flipped_copies(4000)},
        {"empty", {}},
        {"one byte", {0xA5}},
        {"21 bytes", test::make_prose(21, 9)},
        {"40 bytes", test::make_prose(40, 9)},
    };
}

// The options: reset off in both entry modes at widths that fill early or
// late, entry lengths around the edge and window sizes, literal runs and
// learning (whose passes match against the end of the run); and, never
// frozen, resets at W 9..16 plain and composite, and learning with staleness
// re-check resets (orphan entries).
const options all_options[] = {
    {"defaults", {}},
    {"W=9", {.width = 9}},
    {"W=10 plain", {.width = 10, .comp = 0}},
    {"W=12 plain lmax 1024", {.width = 12, .lmax = 1024, .comp = 0}},
    {"W=12 lmax 1024", {.width = 12, .lmax = 1024}},
    {"W=11 lmax 57", {.width = 11, .lmax = 57}},
    {"W=11 lmax 58", {.width = 11, .lmax = 58}},
    {"W=10 lmax 16", {.width = 10, .lmax = 16}},
    {"W=10 lmax 17 plain", {.width = 10, .lmax = 17, .comp = 0}},
    {"W=3", {.width = 3}},
    {"W=1", {.width = 1}},
    {"W=11 lit 12", {.width = 11, .lit = 12}},
    {"W=11 lit 14 learn 1", {.width = 11, .lit = 14, .learn = 1, .learnlen = 1}},
    {"W=11 plain lit 12 learn 0 minrun 2",
     {.width = 11, .comp = 0, .lit = 12, .minrun = 2, .learn = 1, .learnlen = 0}},
    {"W=1 lit 8", {.width = 1, .lit = 8}},
    {"reset W=9", {.width = 9, .reset = 1}},
    {"reset W=12 plain", {.width = 12, .comp = 0, .reset = 1}},
    {"reset W=16", {.reset = 1}},
    {"reset W=13 plain lit 12 learn 1",
     {.width = 13, .comp = 0, .reset = 1, .lit = 12, .learn = 1, .learnlen = 1}},
    {"reset W=12 learn 0 stale 20 win 16",
     {.width = 12, .reset = 1, .lit = 12, .learn = 1, .learnlen = 0, .stale = 20, .stalewin = 16}},
};

TEST(FrozenTrie, MatchesEqualTheTrieWalk) {
    std::uint64_t frozen_runs = 0, dup_runs = 0;
    for (const named_input& in : inputs()) {
        for (const options& o : all_options) {
            SCOPED_TRACE(std::string(in.what) + ", " + o.what);
            const seen s = compare(in.data, o);
            EXPECT_EQ(s.mismatches, 0u);
            EXPECT_FALSE(o.set.reset && s.frozen);
            frozen_runs += s.frozen;
            dup_runs += s.frozen && s.dup_adds > 0;
        }
    }
    EXPECT_GT(frozen_runs, 40u);
    EXPECT_GT(dup_runs, 0u);
}

// The dictionary freezes at the first parse step that finds it full, and
// only with reset off.
TEST(FrozenTrie, BuiltOnlyForAFullDictionaryWithoutReset) {
    const bytes prose = test::make_prose(6000);
    struct example {
        options o;
        bool frozen;
    };
    const example cases[] = {
        {{"W=16 never fills", {}}, false},
        {{"W=10 fills", {.width = 10}}, true},
        {{"W=10 reset", {.width = 10, .reset = 1}}, false},
        {{"W=10 lmax 2 plain fills with few codes", {.width = 10, .lmax = 2, .comp = 0}}, false},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.o.what);
        const token_run<R4F> run = encode<R4F>(prose, c.o);
        const dict_state<R4F>& d = *run.dict;
        EXPECT_EQ(d.tables.frozen.top_node != nullptr, c.frozen);
        EXPECT_TRUE(!c.frozen || d.dict_entries == d.dict_cap);
        // Once frozen, nothing reads the trie or the prefix tables again.
        EXPECT_EQ(d.trie.nodes == nullptr && d.tables.node16 == nullptr, c.frozen);
    }
}

}  // namespace
}  // namespace bitlex

// bitlex-r4f against bitlex-r4, in process: the same token streams, literal
// buffers, counters, final dictionaries and container bytes over a table of
// inputs and options, each program's readers decoding the other's
// containers, and the match through the tables equal to the trie walk on the
// final encoder state. Separate cases make sure the two corners of the
// tables really occur: orphan entries after staleness re-check resets inside
// learning passes, and decoders that keep tables of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bitlex/alloc.hpp"
#include "core/coding_options.hpp"
#include "core/dict_match.hpp"
#include "core/prefix_tables.hpp"
#include "entropy/ans_container.hpp"
#include "entropy/huff_container.hpp"
#include "legacy/legacy_codec.hpp"
#include "test_data.hpp"
#include "tokens/literal_runs.hpp"
#include "tokens/token_decoder.hpp"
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

// Everything one encoder run hands back, the final dictionary included.
struct encoded {
    std::vector<token> tokens;
    bytes lit;
    std::uint64_t raw_bits = 0;
    std::vector<std::uint64_t> counters;
    std::vector<std::int64_t> dictionary;  // first, second, length of each code
    std::uint64_t orphans = 0;             // bitlex-r4f: orphan entries of the run
    bool tables = false;                   // bitlex-r4f: the run kept prefix tables
};

template <round_profile P>
std::vector<std::uint64_t> counters_of(const dict_state<P>& d) {
    return {d.dict_entries,           d.counters.dup_adds,    d.counters.resets,
            d.counters.max_entry_len, d.counters.virt_adds,   d.counters.virt_steps,
            d.counters.stale_fills,   d.counters.stale_skips, d.counters.stale_hyst_skips,
            d.counters.tokens,        d.counters.lit_runs,    d.counters.lit_bytes};
}

// Encodes, and hands the final dictionary to `keep` when given.
template <round_profile P>
encoded encode(const bytes& in, const options& o, owned_dict<P>* keep = nullptr) {
    token_run<P> r =
        encode_tokens<P>(in.data(), in.size(), codec_params_of<P>(o.set), final_dict::whole);
    encoded e;
    e.tokens.assign(r.token_data(), r.token_data() + r.token_count);
    e.lit.assign(r.lit_data(), r.lit_data() + r.lit_len);
    e.raw_bits = r.raw_bits;
    const dict_state<P>& d = *r.dict;
    e.counters = counters_of(d);
    for (std::uint32_t c = 0; c < d.dict_entries && c < d.dict_cap; ++c) {
        const dict_entry& x = d.entries[c];
        e.dictionary.insert(e.dictionary.end(), {x.first, x.second, x.length});
    }
    if constexpr (P.prefix_tables) {
        e.orphans = d.counters.orphan_adds;
        e.tables = d.tables.node16 != nullptr || d.tables.radix.top != nullptr;
    }
    if (keep) *keep = std::move(r.dict);
    return e;
}

// The bitlex-r4f matcher (its path-compressed trie or the tables) on the final state
// of its encoder against the trie walk on that of bitlex-r4, from every
// fifth position to the end of the input and to ends around the 24-bit
// margin of the tables.
void check_matcher(const bytes& in, const dict_state<R4>& a, const dict_state<R4F>& b) {
    const std::uint64_t nbits = in.size() * 8;
    std::uint64_t mismatches = 0;
    for (std::uint64_t s = 0; s < nbits; s += 5) {
        for (std::uint64_t end : {nbits, s + 23, s + 24, s + 40}) {
            if (end > nbits) continue;
            mismatches += longest_match(a, in.data(), s, end) != dict_match(b, in.data(), s, end);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

enum class coder { huff, ans, legacy };

template <round_profile P>
bytes write(coder k, const bytes& in, const options& o) {
    const codec_params<P> p = codec_params_of<P>(o.set);
    const written_container<P> w = k == coder::huff  ? compress_huff_mem<P>(in.data(), in.size(), p)
                                   : k == coder::ans ? compress_ans_mem<P>(in.data(), in.size(), p)
                                                     : compress_mem<P>(in.data(), in.size(), p);
    return bytes(w.data(), w.data() + w.len);
}

template <round_profile P>
bytes read(coder k, const bytes& c) {
    const decoded d = k == coder::huff  ? decompress_huff_mem<P>(c.data(), c.size())
                      : k == coder::ans ? decompress_ans_mem<P>(c.data(), c.size())
                                        : decompress_mem<P>(c.data(), c.size());
    EXPECT_EQ(d.status, decode_status::ok);
    return d.ok() ? bytes(d.data(), d.data() + d.len) : bytes();
}

// What one comparison saw of the two corners of the tables.
struct corners {
    std::vector<token> tokens;      // the bitlex-r4f stream
    std::uint64_t enc_orphans = 0;  // orphan entries of the bitlex-r4f encoder run
    std::uint64_t dec_orphans = 0;  // orphan entries of the bitlex-r4f decoder run
    bool enc_tables = false;        // the bitlex-r4f encoder kept prefix tables
    bool dec_tables = false;        // the bitlex-r4f decoder kept prefix tables
    bool dec_radix = false;         // the bitlex-r4f decoder kept the path-compressed trie
};

// Decodes the bitlex-r4f token stream with the bitlex-r4f token decoder and
// notes what its final state shows of the tables' corners.
void decode_tokens(const bytes& in, const options& o, const encoded& e, corners& seen) {
    const decoded_run<R4F> r = decompress_tokens<R4F>(
        e.tokens.data(), e.tokens.size(), in.size() * 8, codec_params_of<R4F>(o.set), e.lit.data(),
        e.lit.size(), final_dict::whole);
    ASSERT_EQ(r.output.status, decode_status::ok);
    EXPECT_EQ(bytes(r.output.data(), r.output.data() + r.output.len), in);
    seen.dec_orphans = r.dict->counters.orphan_adds;
    seen.dec_tables = r.dict->tables.node16 != nullptr;
    seen.dec_radix = r.dict->tables.radix.top != nullptr;
}

// The whole comparison for one input and one set of options.
corners compare(const bytes& in, const options& o) {
    corners seen;
    owned_dict<R4> da;
    owned_dict<R4F> db;
    encoded a = encode<R4>(in, o, &da);
    encoded b = encode<R4F>(in, o, &db);
    check_matcher(in, *da, *db);
    seen.enc_orphans = b.orphans;
    seen.enc_tables = b.tables;
    decode_tokens(in, o, b, seen);
    EXPECT_EQ(a.tokens, b.tokens);
    EXPECT_EQ(a.lit, b.lit);
    EXPECT_EQ(a.raw_bits, b.raw_bits);
    EXPECT_EQ(a.counters, b.counters);
    EXPECT_EQ(a.dictionary, b.dictionary);
    for (coder k : {coder::huff, coder::ans, coder::legacy}) {
        const bytes ca = write<R4>(k, in, o);
        const bytes cb = write<R4F>(k, in, o);
        EXPECT_EQ(ca, cb) << (k == coder::huff ? "huff" : k == coder::ans ? "ans" : "legacy");
        EXPECT_EQ(read<R4F>(k, ca), in);
        EXPECT_EQ(read<R4>(k, cb), in);
    }
    seen.tokens = std::move(b.tokens);
    return seen;
}

// Mostly random bytes with stretches of prose: literal runs carry most of it,
// and the prose keeps the dictionary growing.
bytes make_mostly_random(std::size_t n, std::uint32_t seed) {
    const bytes noise = test::make_random(n, seed), text = test::make_prose(n, seed);
    bytes out;
    for (std::size_t i = 0; out.size() < n; ++i) {
        const bytes& from = i % 4 == 3 ? text : noise;
        std::size_t take = 600 + (i * 37) % 700;
        out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(out.size()),
                   from.begin() + static_cast<std::ptrdiff_t>(std::min(n, out.size() + take)));
    }
    return out;
}

struct named_input {
    const char* what;
    bytes data;
};

std::vector<named_input> inputs() {
    return {
        {"prose", test::make_prose(16000)},
        {"source", test::make_source(16000)},
        {"executable", test::make_executable(16000)},
        {"random", test::make_random(8000)},
        {"zeros", bytes(12000, 0x00)},
        {"letter a", bytes(12000, 0x61)},
        {"empty", {}},
        {"one byte", {0x5A}},
        {"two bytes", {0xFF, 0x00}},
    };
}

TEST(R4fDifferential, SameOutputAcrossInputsAndOptions) {
    const options opts[] = {
        {"defaults", {}},
        {"plain", {.comp = 0}},
        {"reset W=10", {.width = 10, .reset = 1}},
        {"plain reset W=9 lmax 40", {.width = 9, .lmax = 40, .comp = 0, .reset = 1}},
        {"lit 8 W=10 reset", {.width = 10, .reset = 1, .lit = 8}},
        {"lit 12 W=12 plain reset minrun 2",
         {.width = 12, .comp = 0, .reset = 1, .lit = 12, .minrun = 2}},
        {"lit 16 W=16", {.lit = 16}},
        {"learn 0 lit 12 W=12 reset",
         {.width = 12, .reset = 1, .lit = 12, .learn = 1, .learnlen = 0}},
        {"learn 1 lit 10 W=11 plain reset",
         {.width = 11, .comp = 0, .reset = 1, .lit = 10, .learn = 1, .learnlen = 1}},
        {"learn 8 lit 14 W=14 litmax 40",
         {.width = 14, .reset = 1, .lit = 14, .learn = 1, .litmax = 40}},
        {"stale 24 win 8 W=10 learn 1",
         {.width = 10,
          .reset = 1,
          .lit = 12,
          .learn = 1,
          .learnlen = 1,
          .stale = 24,
          .stalewin = 8}},
    };
    for (const named_input& in : inputs()) {
        for (const options& o : opts) {
            SCOPED_TRACE(std::string(in.what) + ", " + o.what);
            compare(in.data, o);
        }
    }
}

// Staleness re-check resets inside learning passes, with a small window and
// code width, in both entry modes: the orphan entries they create are left
// out of the tables on both sides, the same number on each.
TEST(R4fDifferential, OrphanEntriesAfterRecheckResetsInLearningPasses) {
    const bytes prose = test::make_prose(30000), source = test::make_source(30000);
    struct example {
        const bytes& in;
        options o;
    };
    const example cases[] = {
        {prose,
         {"composite learnlen 0 stale 20 win 16",
          {.width = 12,
           .reset = 1,
           .lit = 12,
           .learn = 1,
           .learnlen = 0,
           .stale = 20,
           .stalewin = 16}}},
        {prose,
         {"composite learnlen 1 stale 16 win 20",
          {.width = 12,
           .reset = 1,
           .lit = 16,
           .learn = 1,
           .learnlen = 1,
           .stale = 16,
           .stalewin = 20}}},
        {prose,
         {"plain learnlen 8 stale 12 win 16",
          {.width = 12,
           .comp = 0,
           .reset = 1,
           .lit = 16,
           .learn = 1,
           .stale = 12,
           .stalewin = 16}}},
        {prose,
         {"plain learnlen 8 stale 16 win 20 W=13",
          {.width = 13,
           .comp = 0,
           .reset = 1,
           .lit = 16,
           .learn = 1,
           .stale = 16,
           .stalewin = 20}}},
        {prose,
         {"plain learnlen 0 stale 16 win 16 W=12",
          {.width = 12,
           .comp = 0,
           .reset = 1,
           .lit = 12,
           .learn = 1,
           .learnlen = 0,
           .stale = 16,
           .stalewin = 16}}},
        {source,
         {"plain learnlen 8 stale 12 win 20 W=12",
          {.width = 12,
           .comp = 0,
           .reset = 1,
           .lit = 12,
           .learn = 1,
           .stale = 12,
           .stalewin = 20}}},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.o.what);
        const corners seen = compare(c.in, c.o);
        EXPECT_GT(seen.enc_orphans, 0u);
        EXPECT_EQ(seen.dec_orphans, seen.enc_orphans);
    }
}

// Learning on, reset on and literal runs carrying at least two fifths of
// the output: the bitlex-r4f decoder keeps tables of its own and matches
// through them, orphan entries included; below two fifths, or without
// learning, it keeps none. Learning without reset, it matches through the
// path-compressed trie whatever the literals' share.
TEST(R4fDifferential, DecoderTablesWhenLiteralsCarryTwoFifths) {
    const bytes noisy = make_mostly_random(30000, 5), prose = test::make_prose(30000);
    struct example {
        const bytes& in;
        options o;
        bool tables;
        bool orphans;
        bool radix = false;
    };
    const example cases[] = {
        {noisy,
         {"composite W=13 learnlen 1 stale",
          {.width = 13,
           .reset = 1,
           .lit = 12,
           .learn = 1,
           .learnlen = 1,
           .stale = 12,
           .stalewin = 16}},
         true,
         true},
        {noisy, {"composite W=16 learnlen 8", {.lit = 16, .learn = 1}}, false, false, true},
        {noisy,
         {"composite W=16 reset learnlen 8", {.reset = 1, .lit = 16, .learn = 1}},
         true,
         false},
        {prose,
         {"few literals, no reset", {.width = 12, .lit = 12, .learn = 1}},
         false,
         false,
         true},
        {noisy,
         {"plain W=12 reset learnlen 0",
          {.width = 12, .comp = 0, .reset = 1, .lit = 12, .learn = 1, .learnlen = 0}},
         true,
         false},
        {noisy, {"no learning", {.width = 12, .reset = 1, .lit = 12}}, false, false},
        {prose, {"few literals", {.width = 12, .reset = 1, .lit = 12, .learn = 1}}, false, false},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.o.what);
        const corners seen = compare(c.in, c.o);
        const bool learn = c.o.set.learn != 0;
        if (!c.radix) {
            EXPECT_EQ(
                learn && decoder_tables_wanted(seen.tokens.data(), seen.tokens.size(), c.in.size()),
                c.tables);
        }
        EXPECT_EQ(seen.dec_tables, c.tables);
        EXPECT_EQ(seen.dec_radix, c.radix);
        EXPECT_EQ(seen.dec_orphans > 0, c.orphans);
    }
}

// The tables are taken only where their upkeep pays: with reset on, a
// dictionary of fewer than 2^12 codes resets too often. Encoder and decoder
// take the same decision, and the output is that of bitlex-r4 either way.
TEST(R4fDifferential, TablesOnlyWhereTheUpkeepPays) {
    const bytes noisy = make_mostly_random(30000, 5);
    struct example {
        options o;
        bool enc_tables;
        bool dec_tables;  // also needs literal runs, which need 2^10 codes
        bool dec_radix;   // learning without reset (literal runs too)
    };
    const example cases[] = {
        {{"W=11 reset", {.width = 11, .reset = 1, .lit = 16, .learn = 1}}, false, false, false},
        {{"W=3 plain reset", {.width = 3, .comp = 0, .reset = 1, .lit = 16, .learn = 1}},
         false,
         false,
         false},
        {{"W=11 no reset", {.width = 11, .lit = 16, .learn = 1}}, true, false, true},
        {{"W=3 plain no reset", {.width = 3, .comp = 0, .lit = 16, .learn = 1}}, true, false, true},
        {{"W=12 reset", {.width = 12, .reset = 1, .lit = 16, .learn = 1}}, true, true, false},
    };
    for (const example& c : cases) {
        SCOPED_TRACE(c.o.what);
        const corners seen = compare(noisy, c.o);
        EXPECT_EQ(seen.enc_tables, c.enc_tables);
        EXPECT_EQ(seen.dec_tables, c.dec_tables);
        EXPECT_EQ(seen.dec_radix, c.dec_radix);
    }
}

}  // namespace
}  // namespace bitlex

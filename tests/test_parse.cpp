// The flexible and optimal parses (--parse): their containers decode in
// every program that reads the options, every program that takes the
// options writes the same bytes, no container is larger than the greedy
// one; the pieces they are made of against independent references: the
// integer log2, the input's trie path against the longest match, the
// flexible pick with and without its bound, and a least-cost block against
// a backward search of the same costs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/coding_options.hpp"
#include "core/dict_match.hpp"
#include "core/flexible_pick.hpp"
#include "core/frozen_flexible.hpp"
#include "core/least_cost_parse.hpp"
#include "core/match_bound.hpp"
#include "core/parse_cost.hpp"
#include "entropy/container_frame.hpp"
#include "entropy/stage_costs.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
#include "library/tune.hpp"
#include "test_data.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {
namespace {

using test::bytes;

TEST(ParseCost, FixedLog2WithinItsPrecision) {
    std::vector<std::uint64_t> xs;
    for (std::uint64_t x = 1; x < 5000; ++x) xs.push_back(x);
    for (int e = 12; e < 63; ++e) {
        xs.push_back(std::uint64_t{1} << e);
        xs.push_back((std::uint64_t{1} << e) - 1);
        xs.push_back((std::uint64_t{1} << e) + 12345);
    }
    for (std::uint64_t x : xs) {
        const double want = std::log2(static_cast<double>(x)) * static_cast<double>(cost_unit);
        EXPECT_NEAR(static_cast<double>(fixed_log2(x)), want, 1.0) << x;
    }
    // The running estimate: a code seen f times among n tokens.
    EXPECT_EQ(use_cost(0, 0), 17 * cost_unit);  // log2(1 / 0.5) + the table row
    EXPECT_NEAR(static_cast<double>(use_cost(3, 99)), std::log2(100 / 3.5) * cost_unit, 1.0);
}

bytes mixed(std::size_t n) {
    bytes b = test::make_prose(n / 3, 7);
    const bytes r = test::make_random(n / 6, 8);
    const bytes e = test::make_executable(n / 6);
    b.insert(b.end(), r.begin(), r.end());
    b.insert(b.end(), n / 12, 0);
    b.insert(b.end(), e.begin(), e.end());
    const bytes s = test::make_source(n - b.size(), 9);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

struct named_input {
    const char* what;
    bytes data;
};

std::vector<named_input> inputs() {
    return {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"zeros", bytes(5000, 0)},
        {"random", test::make_random(9000, 21)},
        {"text", test::make_prose(24000, 22)},
        {"mixed", mixed(40000)},
    };
}

struct named_options {
    const char* what;
    int round;  // the first round that takes it
    coding_options o;
};

coding_options opts(std::initializer_list<std::pair<option_field, std::int32_t>> fields) {
    coding_options o;
    for (const auto& [f, v] : fields) option_set(o, f, v);
    return o;
}

std::vector<named_options> option_sets() {
    using f = option_field;
    const auto ans = stage_number(entropy_stage::ans);
    return {
        {"defaults", 1, {}},
        {"--ans", 1, opts({{f::ent, ans}})},
        {"-w 10", 1, opts({{f::width, 10}})},
        {"-w 11 --no-comp", 1, opts({{f::width, 11}, {f::comp, 0}})},
        {"-w 9 -L 20", 1, opts({{f::width, 9}, {f::lmax, 20}})},
        {"--reset -w 10", 1, opts({{f::reset, 1}, {f::width, 10}})},
        {"--reset -w 10 --no-comp", 1, opts({{f::reset, 1}, {f::width, 10}, {f::comp, 0}})},
        {"--lit 16 --minrun 8", 1, opts({{f::lit, 16}, {f::minrun, 8}})},
        {"-w 10 --lit 12 --ans", 1, opts({{f::width, 10}, {f::lit, 12}, {f::ent, ans}})},
        {"--lit 16 --minrun 4 --learn 1", 2, opts({{f::lit, 16}, {f::minrun, 4}, {f::learn, 1}})},
        {"-w 10 --lit 14 --learn 1 --learnlen 4", 2,
         opts({{f::width, 10}, {f::lit, 14}, {f::learn, 1}, {f::learnlen, 4}})},
        {"-w 10 --lit 14 --reset --stale 12", 3,
         opts({{f::width, 10}, {f::lit, 14}, {f::reset, 1}, {f::stale, 12}, {f::stalewin, 64}})},
        {"-w 10 --lit 14 --learn 1 --reset --stale 14 --ans", 3,
         opts({{f::width, 10},
               {f::lit, 14},
               {f::learn, 1},
               {f::reset, 1},
               {f::stale, 14},
               {f::stalewin, 32},
               {f::ent, ans}})},
        {"-w 10 --lit 14 --reset --stale 12 --stalemrun 4 --stalemingap 100", 4,
         opts({{f::width, 10},
               {f::lit, 14},
               {f::reset, 1},
               {f::stale, 12},
               {f::stalewin, 64},
               {f::stalemrun, 4},
               {f::stalemingap, 100}})},
    };
}

bytes container(round_profile r, const coding_options& o, const bytes& in) {
    return with_profile(r, [&]<round_profile P>() {
        const auto [check, p] = check_options<P>(o);
        EXPECT_TRUE(check.ok());
        const written_container<P> w = run_writer<P>(o.ent, o.check, in.data(), in.size(), p);
        return bytes(w.data(), w.data() + w.len);
    });
}

bool decodes_to(round_profile r, const bytes& c, const bytes& in) {
    return with_profile(r, [&]<round_profile P>() {
        const decoded d = decompress_by_magic<P>(c.data(), c.size());
        return d.ok() && bytes(d.data(), d.data() + d.len) == in;
    });
}

// The readers of a container of options `o` written by a program of round
// `round`: the staleness layouts are read by their own round alone, the
// others by every round from the writer's on.
bool reads(round_profile reader, int round, const coding_options& o) {
    if (o.stale > 0) return reader.round == round;
    return reader.round >= round;
}

TEST(Parse, EveryParseRoundTripsThroughEveryProgramThatTakesTheOptions) {
    const std::vector<named_input> ins = inputs();
    for (const named_options& s : option_sets()) {
        for (const named_input& in : ins) {
            for (parse_mode mode : {parse_mode::flexible, parse_mode::optimal}) {
                SCOPED_TRACE(std::string(s.what) + " --parse " + parse_mode_name(mode) + ", " +
                             in.what);
                coding_options o = s.o;
                o.parse = mode;
                bytes first;
                int first_round = 0;
                for (const round_profile& r : program_profiles) {
                    if (r.round < s.round) continue;
                    const bytes c = container(r, o, in.data);
                    if (r.round > s.round && !r.prefix_tables && o.stale == 0) {
                        // Later rounds without tables: the same bytes, as below.
                        EXPECT_EQ(c, first);
                        continue;
                    }
                    // Every program that takes the options writes the same
                    // bytes (the staleness layouts: the programs of a round)...
                    if (first.empty() || (o.stale > 0 && r.round != first_round)) {
                        first = c;
                        first_round = r.round;
                    }
                    EXPECT_EQ(c, first)
                        << "round " << int(r.round) << " prefix " << r.prefix_tables;
                    // ... no larger than the greedy parse's...
                    EXPECT_LE(c.size(), container(r, s.o, in.data).size());
                    // ... and every program of a round that reads it decodes it.
                    for (const round_profile& reader : program_profiles) {
                        if (reads(reader, r.round, o)) {
                            EXPECT_TRUE(decodes_to(reader, c, in.data))
                                << "read by round " << int(reader.round);
                        }
                    }
                }
            }
        }
    }
}

// A least-cost parse over several blocks, each solved on its own.
TEST(Parse, TheOptimalParseAcrossBlocks) {
    const bytes in = mixed(240000);
    for (std::int32_t width : {10, 13}) {
        coding_options o;
        o.width = width;
        o.parse = parse_mode::optimal;
        coding_options greedy = o;
        greedy.parse = parse_mode::greedy;
        const bytes c = container(profile_r4f, o, in);
        EXPECT_EQ(container(profile_r4, o, in), c);
        EXPECT_LT(c.size(), container(profile_r4f, greedy, in).size());
        for (const round_profile& r : program_profiles) EXPECT_TRUE(decodes_to(r, c, in));
    }
}

// Random bytes: the flexible parse alone is larger than greedy there, and
// the guard keeps the greedy container whole.
TEST(Parse, TheGuardKeepsTheGreedyContainerWhereItIsSmaller) {
    const bytes in = test::make_random(200000, 23);
    coding_options o;
    o.parse = parse_mode::flexible;
    const coding_options greedy;
    for (const round_profile& r : {profile_r4, profile_r4f}) {
        const bytes g = container(r, greedy, in);
        EXPECT_EQ(container(r, o, in), g);
        // Without the guard the flexible parse would have written more: its
        // own tokens cost more than greedy's.
        with_profile(r, [&]<round_profile P>() {
            const codec_params<P> p = codec_params_of<P>(o);
            const token_run<P> mine = encode_tokens<P>(in.data(), in.size(), p);
            const token_run<P> theirs =
                encode_tokens<P>(in.data(), in.size(), codec_params_of<P>(greedy));
            EXPECT_GT(
                stage_body_bytes(entropy_stage::huff, mine.token_data(), mine.token_count),
                stage_body_bytes(entropy_stage::huff, theirs.token_data(), theirs.token_count));
        });
    }
}

// The exact sizes the guard compares: the writer's container is the header,
// stage_body_bytes and the literal section.
TEST(Parse, TheGuardsSizesAreTheWritersSizes) {
    const bytes in = mixed(30000);
    for (entropy_stage ent : {entropy_stage::huff, entropy_stage::ans}) {
        coding_options o;
        o.ent = ent;
        o.lit = 16;
        const codec_params<profile_r4> p = codec_params_of<profile_r4>(o);
        const token_run<profile_r4> run = encode_tokens<profile_r4>(in.data(), in.size(), p);
        const bytes c = container(profile_r4, o, in);
        std::uint8_t header[64];
        const std::uint64_t hlen =
            write_frame_header(header, ent == entropy_stage::huff ? 'H' : 'A', p, in.size() * 8,
                               run.token_count, run.lit_len, 0);
        EXPECT_EQ(c.size(),
                  hlen + stage_body_bytes(ent, run.token_data(), run.token_count) + run.lit_len)
            << stage_number(ent);
    }
}

// A dictionary frozen by a real run: full, without reset.
template <round_profile P>
owned_dict<P> frozen_dict(const bytes& in, std::int32_t width, std::int32_t lmax = 128) {
    coding_options o;
    o.width = width;
    o.lmax = lmax;
    token_run<P> r =
        encode_tokens<P>(in.data(), in.size(), codec_params_of<P>(o), final_dict::whole);
    EXPECT_EQ(r.dict->dict_entries, r.dict->dict_cap);
    return std::move(r.dict);
}

template <class T>
class ParseParts : public ::testing::Test {};
using part_profiles = ::testing::Types<test::profile_t<profile_r4>, test::profile_t<profile_r4f>>;
TYPED_TEST_SUITE(ParseParts, part_profiles);

// The path's last entry is the longest match; every entry on it is an
// entry whose string the input continues with, and none is missed.
TYPED_TEST(ParseParts, ThePathEndsWithTheLongestMatch) {
    constexpr round_profile P = TypeParam::value;
    const bytes in = test::make_prose(60000, 31);
    owned_dict<P> d = frozen_dict<P>(in, 11);
    const std::uint64_t nbits = in.size() * 8;
    path_step path[max_path_steps];
    for (std::uint64_t pos = 0; pos < nbits; pos += 37) {
        const std::uint64_t end = pos % 5 == 0 ? nbits : std::min(nbits, pos + pos % 70 + 1);
        const std::uint32_t n = dict_path(*d, in.data(), pos, end, path);
        std::int32_t c, m;
        {
            const match found = dict_match(*d, in.data(), pos, end);
            c = found.code;
            m = found.len;
        }
        ASSERT_GE(n, 1u);
        EXPECT_EQ(path[n - 1].code, c);
        EXPECT_EQ(path[n - 1].len, m);
        for (std::uint32_t k = 0; k < n; ++k) {
            // Each entry on the path is the longest match of a range that ends with it.
            std::int32_t ck, mk;
            {
                const match found = dict_match(*d, in.data(), pos, pos + path[k].len);
                ck = found.code;
                mk = found.len;
            }
            EXPECT_EQ(ck, path[k].code);
            EXPECT_EQ(mk, path[k].len);
            if (k > 0) {
                EXPECT_LT(path[k - 1].len, path[k].len);
            }
        }
    }
}

// The bound only passes over candidates that cannot reach as far: the
// picks are those of the pick without it.
TYPED_TEST(ParseParts, TheBoundChangesNoPick) {
    constexpr round_profile P = TypeParam::value;
    const bytes in = test::make_prose(60000, 32);
    owned_dict<P> dict = frozen_dict<P>(in, 12);
    const dict_state<P>& d = *dict;
    match_bound bound = make_match_bound(d);
    match_bound_follow(bound, d);
    const std::uint64_t nbits = in.size() * 8;
    auto longest_many = [&](const std::uint64_t* starts, std::uint32_t n, path_step* out) {
        dict_match_many(d, in.data(), nbits, starts, n, out);
    };
    auto cost = [&](std::uint16_t a, std::uint16_t b, bool has_b) {
        return std::int64_t{(a * 7919) % 1000} + (has_b ? (b * 104729) % 1000 : 0);
    };
    pick_scratch s;
    path_step path[max_path_steps];
    std::uint64_t shorter = 0;
    for (std::uint64_t pos = 0; pos + 1 < nbits; pos += 13) {
        const std::uint32_t n = dict_path(d, in.data(), pos, nbits, path);
        const std::uint64_t q = pos + path[n - 1].len;
        path_step last{0, 0};
        if (q < nbits) longest_many(&q, 1, &last);
        for (bool ties : {true, false}) {
            const path_step with = flexible_pick(
                path, n, pos, last, ties, s, longest_many,
                [&](std::uint64_t at) { return match_bound_at(bound, in.data(), nbits, at); },
                cost);
            const path_step without = flexible_pick(
                path, n, pos, last, ties, s, longest_many,
                [](std::uint64_t) { return std::uint32_t{max_entry_bits}; }, cost);
            EXPECT_EQ(with, without) << pos;
            // And every match bounds by it.
            shorter += with.len != path[n - 1].len;
        }
        const std::int32_t m = dict_match(d, in.data(), pos, nbits).len;
        EXPECT_LE(static_cast<std::uint32_t>(m), match_bound_at(bound, in.data(), nbits, pos));
    }
    EXPECT_GT(shorter, 0u);
}

// A least-cost block spells its range exactly with entries on the input's
// trie path, at the least cost that a backward search over the same paths
// and costs finds.
TYPED_TEST(ParseParts, ABlockIsALeastCostPath) {
    constexpr round_profile P = TypeParam::value;
    const bytes in = test::make_source(50000, 33);
    owned_dict<P> dict = frozen_dict<P>(in, 10);
    const dict_state<P>& d = *dict;
    cost_table by_code;
    by_code.codes = d.dict_cap;
    by_code.cost.reset(alloc_array<std::int32_t>(by_code.codes));
    for (std::uint32_t c = 0; c < by_code.codes; ++c)
        by_code.cost.get()[c] =
            static_cast<std::int32_t>(cost_unit * 4 + (c * 2654435761u) % 400000);
    const frozen_trie frozen = lcp_frozen_trie(d);
    const lcp_costs costs = lcp_costs_of(frozen, std::move(by_code));
    lcp_scratch scratch;
    const std::uint64_t nbits = in.size() * 8;
    for (const auto& [a, b] : {std::pair<std::uint64_t, std::uint64_t>{0, 1},
                               {5, 3000},
                               {8000, 8001 + 4000},
                               {nbits - 2500, nbits}}) {
        std::vector<path_step> steps(b - a);
        const std::uint64_t n = least_cost_block(d, in.data(), a, b, costs, scratch, steps.data());
        std::int64_t total = 0;
        std::uint64_t p = a;
        for (std::uint64_t k = 0; k < n; ++k) {
            std::int32_t c, m;
            {
                const match found = dict_match(d, in.data(), p, p + steps[k].len);
                c = found.code;
                m = found.len;
            }
            EXPECT_EQ(c, steps[k].code);
            EXPECT_EQ(static_cast<std::uint32_t>(m), steps[k].len);
            total += costs.code.cost.get()[steps[k].code];
            p += steps[k].len;
        }
        EXPECT_EQ(p, b);
        // Backward: the least cost from each position to b.
        std::vector<std::int64_t> rest(b - a + 1, INT64_MAX);
        rest[b - a] = 0;
        path_step path[max_path_steps];
        for (std::uint64_t i = b - a; i-- > 0;) {
            const std::uint32_t k = dict_path(d, in.data(), a + i, b, path);
            for (std::uint32_t j = 0; j < k; ++j)
                rest[i] =
                    std::min(rest[i], costs.code.cost.get()[path[j].code] + rest[i + path[j].len]);
        }
        EXPECT_EQ(total, rest[0]) << a << ".." << b;
    }
}

// bitlex-r4f's frozen flexible step (frozen_flexible.hpp) against the pick
// and paths of the parse loop: at every position, its path is the trie
// path, and its pick flexible_pick's with the same bound and costs, with
// cost ties and without, the short candidates' bounds one at a time and
// (where the processor has it) by the vector form; the path it leaves is
// the one where the pick ends.
TEST(Parse, TheFrozenFlexibleStepIsThePick) {
    constexpr round_profile P = profile_r4f;
    const bytes texts[] = {test::make_prose(60000, 35), test::make_executable(60000)};
    for (const bytes& in : texts) {
        for (const auto& [width, lmax] : {std::pair{10, 128}, {8, 17}, {10, 1024}}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " lmax " << lmax);
            owned_dict<P> dict = frozen_dict<P>(in, width, lmax);
            const dict_state<P>& d = *dict;
            match_bound bound = make_match_bound(d);
            match_bound_follow(bound, d);
            const frozen_trie trie = lcp_frozen_trie(d);
            ASSERT_TRUE(trie.t);
            cost_table costs;
            costs.codes = d.dict_cap;
            costs.cost.reset(alloc_array<std::int32_t>(costs.codes));
            // Two costs only, so that equal reaches often cost the same.
            for (std::uint32_t c = 0; c < costs.codes; ++c)
                costs.cost.get()[c] = static_cast<std::int32_t>(cost_unit * (2 + c % 2));
            const std::uint64_t nbits = in.size() * 8;
            path_step path[max_path_steps];
            pick_scratch ps;
            for (const auto& [ties, vector] : {std::pair{true, false},
                                               {false, false},
                                               {true, frozen_flex_vector_supported()},
                                               {false, frozen_flex_vector_supported()}}) {
                SCOPED_TRACE(testing::Message() << "ties " << ties << " vector " << vector);
                const frozen_flex x{&trie,  in.data(), nbits, costs.cost.get(),
                                    &bound, ties,      vector};
                frozen_flex_scratch s;
                frozen_flex_reserve(s, static_cast<std::uint32_t>(lmax));
                std::uint64_t shorter = 0;
                for (std::uint64_t pos = 0; pos < nbits; pos += pos % 3 ? 23 : 1) {
                    const std::uint32_t n = dict_path(d, in.data(), pos, nbits, path);
                    frozen_path_at(x, s, pos);
                    ASSERT_EQ(frozen_path_count(s.here), n) << pos;
                    EXPECT_EQ(frozen_path_longest(x, s.here), path[n - 1]) << pos;
                    const std::uint64_t q = pos + path[n - 1].len;
                    path_step last{0, 0};
                    if (q < nbits) dict_match_many(d, in.data(), nbits, &q, 1, &last);
                    const path_step want = flexible_pick(
                        path, n, pos, last, ties, ps,
                        [&](const std::uint64_t* starts, std::uint32_t k, path_step* out) {
                            dict_match_many(d, in.data(), nbits, starts, k, out);
                        },
                        [&](std::uint64_t at) {
                            return match_bound_at(bound, in.data(), nbits, at);
                        },
                        [&](std::uint16_t a, std::uint16_t b, bool has_b) {
                            return std::int64_t{costs.cost.get()[a]} +
                                   (has_b ? costs.cost.get()[b] : 0);
                        });
#if BITLEX_FLEX_AVX512
                    if (vector) {
                        // The vector bounds are the ones of one position at a time.
                        std::uint32_t b[16];
                        frozen_flex_detail::short_bounds(
                            x, pos, radix_window_any(in.data(), in.size(), pos), b);
                        for (std::uint64_t l = 1; l <= 16 && pos + l < nbits; ++l)
                            ASSERT_EQ(b[l - 1], frozen_flex_detail::bound_at(x, pos + l))
                                << pos << " + " << l;
                    }
#endif
                    const path_step got = frozen_flexible_pick(x, s);
                    ASSERT_EQ(got, want) << pos;
                    shorter += got.len != path[n - 1].len;
                    if (pos + got.len < nbits) {
                        // The path left behind is the one where the pick ends.
                        const std::uint32_t k = dict_path(d, in.data(), pos + got.len, nbits, path);
                        ASSERT_EQ(s.here.at, pos + got.len);
                        ASSERT_EQ(frozen_path_count(s.here), k);
                        EXPECT_EQ(frozen_path_longest(x, s.here), path[k - 1]);
                    }
                }
                EXPECT_GT(shorter, 0u);
            }
        }
    }
}

// Through bitlex-r4f's frozen trie, scalar and vector alike, a block is the
// generic block step for step (the same ties kept), whatever lmax (below,
// at and above the 16 bits the tables hold), wherever the block lies (its
// last 16 bits, blocks of fewer than 16 bits, the input's end).
TEST(LeastCostParse, TheFrozenTriesBlockIsTheGenericOne) {
    constexpr round_profile P = profile_r4f;
    const bytes texts[] = {test::make_prose(60000, 34), test::make_executable(60000)};
    for (const bytes& in : texts) {
        for (const auto& [width, lmax] :
             {std::pair{8, 12}, {8, 16}, {8, 17}, {10, 40}, {10, 1024}}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " lmax " << lmax);
            owned_dict<P> dict = frozen_dict<P>(in, width, lmax);
            const dict_state<P>& d = *dict;
            ASSERT_TRUE(d.tables.radix.settled);
            const frozen_trie frozen = lcp_frozen_trie(d);
            // Costs with many ties (a few distinct values), so that the
            // order in which equal paths are met decides.
            const auto by_code = [&] {
                cost_table t;
                t.codes = d.dict_cap;
                t.cost.reset(alloc_array<std::int32_t>(t.codes));
                for (std::uint32_t c = 0; c < t.codes; ++c)
                    t.cost.get()[c] = static_cast<std::int32_t>(cost_unit * (2 + (c * 7) % 5));
                return t;
            };
            const lcp_costs generic = lcp_costs_of(frozen_trie{}, by_code());
            lcp_costs fast = lcp_costs_of(frozen, by_code());
            const std::uint64_t nbits = in.size() * 8;
            lcp_scratch s1, s2;
            for (const auto& [a, b] : {std::pair<std::uint64_t, std::uint64_t>{0, 1},
                                       {3, 18},
                                       {100, 117},
                                       {777, 777 + 15},
                                       {1000, 9000},
                                       {20000, 20000 + 4093},
                                       {nbits - 3000, nbits},
                                       {nbits - 7, nbits}}) {
                std::vector<path_step> want(b - a), got(b - a);
                const std::uint64_t n =
                    least_cost_block(d, in.data(), a, b, generic, s1, want.data());
                want.resize(n);
                for (bool vector : {false, true}) {
                    if (vector && !lcp_vector_supported()) continue;
                    fast.vector = vector;
                    got.assign(b - a, path_step{});
                    const std::uint64_t m =
                        least_cost_block(d, in.data(), a, b, fast, s2, got.data());
                    got.resize(m);
                    EXPECT_EQ(got, want)
                        << "lmax " << lmax << " " << a << ".." << b << " vector " << vector;
                }
            }
        }
    }
}

// --tune starts from the options given: what it writes is never larger than
// their container where the sample is the whole input, it keeps the fields
// it is told to keep, and each program of a round chooses the same.
TEST(Tune, NoLargerThanTheOptionsGivenAndTheirsKept) {
    const bytes in = mixed(50000);
    for (parse_mode mode : {parse_mode::greedy, parse_mode::flexible}) {
        coding_options o;
        o.parse = mode;
        o.tune = true;
        coding_options plain = o;
        plain.tune = false;
        const tune_choice c = tune_options<profile_r4>(in.data(), in.size(), o, 0, nullptr);
        EXPECT_FALSE(c.options.tune);
        EXPECT_EQ(c.options.parse, mode);
        EXPECT_GT(c.candidates, 8);
        EXPECT_LE(c.candidates, 15);
        EXPECT_EQ(c.sample_bytes, in.size());
        EXPECT_LE(container(profile_r4, c.options, in).size(),
                  container(profile_r4, plain, in).size());
        const tune_choice c4f = tune_options<profile_r4f>(in.data(), in.size(), o, 0, nullptr);
        EXPECT_EQ(c4f.options, c.options);
        EXPECT_EQ(c4f.words, c.words);
        // Round 1 has no learning and no staleness to try.
        const tune_choice c1 = tune_options<profile_r1>(in.data(), in.size(), o, 0, nullptr);
        EXPECT_EQ(c1.options.learn, 0);
        EXPECT_LT(c1.candidates, c.candidates + 1);
        // A field given stays as given, and so do those of its dimension.
        coding_options w12 = o;
        w12.width = 12;
        w12.lit = 0;
        const std::uint64_t given = field_bit(option_field::width) | field_bit(option_field::lit);
        const tune_choice k = tune_options<profile_r4>(in.data(), in.size(), w12, given, nullptr);
        EXPECT_EQ(k.options.width, 12);
        EXPECT_EQ(k.options.lit, 0);
        EXPECT_EQ(k.options.minrun, 0);
        EXPECT_EQ(k.words.find("-w "), std::string::npos) << k.words;
        EXPECT_EQ(k.words.find("--lit"), std::string::npos) << k.words;
    }
}

// The blocks of a pass end at fixed input positions, whatever the start.
TEST(LeastCostParse, BlocksEndAtFixedPositions) {
    EXPECT_EQ(lcp_block_end(0, 10 * lcp_block_bits), lcp_block_bits);
    EXPECT_EQ(lcp_block_end(17, 10 * lcp_block_bits), lcp_block_bits);
    EXPECT_EQ(lcp_block_end(lcp_block_bits, 10 * lcp_block_bits), 2 * lcp_block_bits);
    EXPECT_EQ(lcp_block_end(3 * lcp_block_bits - 1, 3 * lcp_block_bits + 5), 3 * lcp_block_bits);
    EXPECT_EQ(lcp_block_end(3 * lcp_block_bits, 3 * lcp_block_bits + 5), 3 * lcp_block_bits + 5);
}

}  // namespace
}  // namespace bitlex

// The options record and the option table: the range of every row checked
// at its ends in every program, fields of later rounds, the staleness rule
// of each round, the defaults against the usage text's defaults line, and
// the run-time choice of a program's profile.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bitlex/round_profile.hpp"
#include "container_kinds.hpp"
#include "core/coding_options.hpp"
#include "core/header_slots.hpp"
#include "core/option_table.hpp"
#include "entropy/container_format.hpp"
#include "entropy/container_frame.hpp"
#include "legacy/legacy_codec.hpp"

namespace bitlex {
namespace {

// A record in which `row`'s field holds v and every other field is valid in
// every round (a staleness field asks for a threshold and literal runs).
coding_options with_value(const option_row& row, std::int64_t v) {
    coding_options o;
    const bool staleness = row.field == option_field::stale ||
                           row.field == option_field::stalemrun ||
                           row.field == option_field::stalemingap;
    if (staleness) {
        o.stale = 1;
        o.lit = 8;
    }
    option_set(o, row.field, v);
    return o;
}

template <round_profile P>
void check_ranges_of_round() {
    for (const option_row& row : option_table) {
        if (row.round > P.round) continue;
        SCOPED_TRACE(std::string(row.name) + " in round " + std::to_string(P.round));
        EXPECT_TRUE(check_options<P>(with_value(row, row.lo)).check.ok());
        EXPECT_TRUE(check_options<P>(with_value(row, row.hi)).check.ok());
        if (!row.checked || !row.value_name) continue;
        // (No number lies past a range that ends at the 64-bit limit.)
        std::vector<std::int64_t> outsides = {row.lo - 1};
        if (row.hi < INT64_MAX) outsides.push_back(row.hi + 1);
        for (const std::int64_t outside : outsides) {
            const option_check c = check_options<P>(with_value(row, outside)).check;
            EXPECT_EQ(c.fault, option_fault::out_of_range) << outside;
            EXPECT_EQ(c.field, row.field);
            EXPECT_EQ(c.value, outside);
        }
    }
}

TEST(Options, EveryRangeHoldsAtItsEndsInEveryProgram) {
    for (const round_profile r : program_profiles)
        with_profile(r, []<round_profile P>() { check_ranges_of_round<P>(); });
}

// A value read from a negative number lies below the range of stalemingap,
// whose field is unsigned: it is widened with its sign as on the command line.
TEST(Options, NegativeMinimumGapIsOutOfRange) {
    coding_options o{.lit = 8, .stale = 1};
    option_set(o, option_field::stalemingap, -1);
    EXPECT_EQ(o.stalemingap, UINT64_MAX);
    const option_check c = check_options<profile_r4>(o).check;
    EXPECT_EQ(c.fault, option_fault::out_of_range);
    EXPECT_EQ(c.field, option_field::stalemingap);
    EXPECT_EQ(c.value, -1);
}

// A field that a round lacks must keep its default there: a program of that
// round has no way to honour it.
TEST(Options, FieldsOfLaterRoundsAtTheirDefaultsOnly) {
    const coding_options learn{.lit = 8, .learn = 1};
    EXPECT_EQ(check_options<profile_r1>(learn).check.fault, option_fault::not_in_round);
    EXPECT_EQ(check_options<profile_r1>(learn).check.field, option_field::learn);
    EXPECT_TRUE(check_options<profile_r2>(learn).check.ok());
    const coding_options mrun{.lit = 8, .stale = 4, .stalemrun = 2};
    EXPECT_EQ(check_options<profile_r3>(mrun).check.fault, option_fault::not_in_round);
    EXPECT_TRUE(check_options<profile_r4f>(mrun).check.ok());
    // Defaults pass everywhere, and give each program the table's defaults.
    EXPECT_TRUE(check_options<profile_r1>({}).check.ok());
    const codec_params<profile_r4> p = check_options<profile_r4>({}).params;
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.learnlen, 8);
    EXPECT_EQ(p.stalewin, 256);
}

TEST(Options, StalenessRuleOfEachRound) {
    using enum option_fault;
    using enum entropy_stage;
    struct rule_case {
        coding_options o;
        option_fault round3, round4;
        option_field field;  // the field named, when one of them fails
    };
    const rule_case cases[] = {
        {{.lit = 8, .stale = 4}, none, none, option_field::stale},
        {{.stale = 4}, stale_needs_lit, stale_needs_lit, option_field::stale},
        {{.lit = 8, .stale = 4, .ent = legacy},
         stale_needs_entropy,
         stale_needs_entropy,
         option_field::stale},
        {{.lit = 8, .stalemrun = 3}, not_in_round, stale_needs_stale, option_field::stalemrun},
        {{.lit = 8, .stalemingap = 5}, not_in_round, stale_needs_stale, option_field::stalemingap},
        {{.reset = 0, .lit = 8, .stale = 4}, none, none, option_field::stale},
        {{.stalewin = 9}, none, none, option_field::stalewin},
    };
    for (const rule_case& c : cases) {
        const option_check r3 = check_options<profile_r3>(c.o).check;
        const option_check r4 = check_options<profile_r4>(c.o).check;
        EXPECT_EQ(r3.fault, c.round3);
        EXPECT_EQ(r4.fault, c.round4);
        if (!r4.ok()) {
            EXPECT_EQ(r4.field, c.field);
        }
        // Rounds 1 and 2 have no staleness fields at all.
        const bool no_staleness_fields =
            c.o.stale == 0 && c.o.stalemrun == 0 && c.o.stalemingap == 0 && c.o.stalewin == 256;
        EXPECT_EQ(check_options<profile_r2>(c.o).check.ok(), no_staleness_fields);
    }
}

// The usage text's defaults line, a fixed text, names the table's defaults.
TEST(Options, DefaultsLineOfTheUsageTextIsTheTables) {
    std::istringstream line("-w 16 -L 128 --comp --var --no-reset --huff --lit 0");
    int named = 0;
    for (std::string word; line >> word; ++named) {
        const option_row* row = option_word(word, 1);
        ASSERT_NE(row, nullptr) << word;
        if (row->value_name) {
            std::string value;
            line >> value;
            EXPECT_EQ(std::to_string(row->fallback), value) << word;
        } else {
            EXPECT_EQ(row->sets, row->fallback) << word;
        }
    }
    EXPECT_EQ(named, 7);
}

// A header list is refused where a stored option's range does not fit its
// width, where a slot read as `any` holds values outside the range, where a
// `nonzero` slot's range starts at 0, and where a slot leaves its byte.
TEST(Options, HeaderListsMustHoldTheirFieldsRanges) {
    constexpr header_slot narrow[] = {option_slot(option_field::stale, 4, 1), unused_slot(4, 1)};
    constexpr header_slot unchecked[] = {option_slot(option_field::width, 8, 1)};
    constexpr header_slot zero_allowed[] = {
        option_slot(option_field::stalemingap, 16, 1, read_rule::nonzero)};
    constexpr header_slot straddling[] = {
        unused_slot(6, 1), option_slot(option_field::learnlen, 4, 1), unused_slot(6, 1)};
    static_assert(!header_list_sound(narrow, 1));
    static_assert(!header_list_sound(unchecked, 1));
    static_assert(!header_list_sound(zero_allowed, 1));
    static_assert(!header_list_sound(straddling, 1));
    static_assert(header_list_sound(container_format::header_list, container_format::layout_count));
}

// Every field of every layout at the ends of its range comes back as written.
TEST(Options, HeaderFieldsComeBackAtTheEndsOfTheirRanges) {
    namespace cf = container_format;
    for (const bool top : {false, true}) {
        for (int lay = 0; lay < cf::layout_count; ++lay) {
            header_values v;
            for (const header_slot& s : cf::header_list) {
                if (!slot_in(s, lay)) continue;
                if (s.item == header_item::option) {
                    const option_facts& f = facts_of(s.field);
                    option_set(v.options, s.field, static_cast<std::int32_t>(top ? f.hi : f.lo));
                    // learnlen is stored only with learning
                    if (s.field == option_field::learn) v.options.learn = 1;
                } else if (s.item != header_item::unused) {
                    v.figure(s.item) = top ? (s.bits == 64 ? UINT64_MAX : (1ull << s.bits) - 1) : 0;
                }
            }
            std::uint8_t buf[cf::max_header_bytes] = {};
            const std::uint64_t n = write_header_slots(buf, cf::header_list, lay, v);
            EXPECT_EQ(n + cf::magic_bytes, cf::header_bytes[lay]);
            header_values back;
            read_header_slots(buf, cf::header_list, lay, back);
            EXPECT_EQ(back.options, v.options) << lay << " " << top;
            for (int i = 0; i < header_figure_count; ++i) {
                const auto item = static_cast<header_item>(i + 1);  // after option
                const bool held = header_slot_offset(cf::header_list, lay, item) >= 0;
                EXPECT_EQ(back.figures[i], held ? v.figures[i] : 0) << lay << " figure " << i;
            }
        }
    }
}

TEST(Options, RoundChosenAtRunTimeReachesItsProgram) {
    for (const round_profile r : program_profiles) {
        const round_profile reached = with_profile(r, []<round_profile P>() { return P; });
        EXPECT_EQ(reached, r);
    }
    EXPECT_FALSE(is_program_profile({2, true}));
    EXPECT_FALSE(is_program_profile({5, false}));
}

// What a container's header holds of the options it was written with: the
// dictionary's settings and the coder; with literal escapes (lit read back
// as 1, the threshold is not stored) learning and its length, and the
// staleness fields of the layout. Everything else reads as its default.
coding_options header_view(const coding_options& o, int round) {
    coding_options v;
    v.width = o.width;
    v.lmax = o.lmax;
    v.comp = o.comp;
    v.var = o.var;
    v.reset = o.reset;
    v.ent = o.ent;
    if (o.lit == 0) return v;
    v.lit = 1;
    if (round >= 2 && o.learn != 0) {
        v.learn = 1;
        v.learnlen = o.learnlen;
    }
    if (round >= 3 && o.stale != 0) {
        v.stale = o.stale;
        v.stalewin = o.stalewin;
        if (round >= 4) {
            v.stalemrun = o.stalemrun;
            v.stalemingap = o.stalemingap;
        }
    }
    return v;
}

TEST(Options, ContainerHeadersGiveBackTheWritersOptions) {
    using test::all_kinds;
    const test::bytes in = test::make_prose(3000);
    for (const test::container_kind_case& k : all_kinds) {
        SCOPED_TRACE(k.name);
        const test::bytes c = test::write_kind(k, in, false);
        if (k.o.ent == entropy_stage::legacy) {
            legacy_header h;
            ASSERT_EQ(read_legacy_header(c.data(), c.size(), h), decode_status::ok);
            coding_options held;
            held.width = k.o.width;
            held.lmax = k.o.lmax;
            held.comp = k.o.comp;
            held.var = k.o.var;
            held.reset = k.o.reset;
            held.ent = entropy_stage::legacy;
            EXPECT_EQ(legacy_options(h), held);
            EXPECT_EQ(h.nbits, in.size() * 8);
            continue;
        }
        with_profile(k.program, [&]<round_profile P>() {
            frame_header h;
            const char coder = k.o.ent == entropy_stage::huff ? 'H' : 'A';
            ASSERT_EQ(read_frame_header<P>(c.data(), c.size(), coder, h), decode_status::ok);
            EXPECT_EQ(h.options, header_view(k.o, P.round));
            EXPECT_EQ(h.input_bits, in.size() * 8);
        });
    }
}

}  // namespace
}  // namespace bitlex

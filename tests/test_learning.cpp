// Learning inside literal runs and the staleness-gated reset in the token
// coder, in every program: round trips across the options that interact, and
// the corners that must really occur (passes that add, re-check resets inside
// passes).
#include <gtest/gtest.h>

#include "codec_helpers.hpp"
#include "core/coding_options.hpp"

namespace bitlex {
namespace {

using namespace test;

TEST(Learning, OffOrWithoutRunsChangesNothing) {
    const bytes in = text_then_noise(6000, 3000);
    codec_params<profile_r2> base;
    base.lit = 10;
    codec_params<profile_r2> learn0 = base;
    learn0.learnlen = 0;
    encoded_run<profile_r2> a = encode(in, base), b = encode(in, learn0);
    EXPECT_EQ(a.tokens, b.tokens);
    EXPECT_EQ(b.d.counters.virt_steps, 0u);
    codec_params<profile_r2> nolit;
    nolit.learn = 1;
    encoded_run<profile_r2> c = encode(in, nolit);
    EXPECT_EQ(c.d.counters.virt_steps, 0u);
    EXPECT_EQ(c.d.counters.virt_adds, 0u);
}

TEST(Learning, ShortVirtualTokensStepOneByte) {
    // learnlen 15 on noise: virtual tokens are shorter, one step per byte.
    const bytes in = text_then_noise(6000, 3000);
    codec_params<profile_r2> p;
    p.lit = 10;
    p.learn = 1;
    p.learnlen = 15;
    encoded_run<profile_r2> e = encode(in, p);
    ASSERT_GT(e.d.counters.lit_runs, 0u);
    EXPECT_EQ(e.d.counters.virt_adds, 0u);
    EXPECT_EQ(e.d.counters.virt_steps, e.d.counters.lit_bytes);
    p.learnlen = 0;
    encoded_run<profile_r2> all = encode(in, p);
    EXPECT_GT(all.d.counters.virt_adds, 0u);
    EXPECT_GE(all.d.counters.virt_steps, all.d.counters.virt_adds);
}

// Options that make literal runs, learning passes and resets happen together.
struct learn_case {
    int width, comp, learnlen, litmax, stale, stalewin, stalemrun, stalemingap;
};

const learn_case learn_cases[] = {
    {10, 1, 0, 255, 0, 256, 0, 0},    {12, 0, 1, 17, 0, 256, 0, 0},
    {11, 1, 8, 1, 0, 256, 0, 0},      {16, 0, 15, 255, 0, 256, 0, 0},
    {10, 1, 0, 255, 40, 4, 0, 0},     {10, 0, 1, 255, 40, 8, 0, 0},
    {11, 1, 1, 17, 30, 15, 0, 0},     {12, 0, 0, 255, 20, 16, 1, 0},
    {10, 1, 8, 255, 25, 64, 5, 0},    {13, 0, 0, 1, 12, 9000, 0, 0},
    {10, 1, 0, 255, 40, 12, 1, 3},    {10, 0, 1, 255, 40, 12, 5, 100000},
    {14, 1, 1, 255, 9, 16, 0, 65535}, {10, 1, 0, 17, 1, 20, 0, 0},
};

// The options record of a case: reset on, literal runs of threshold 10 with
// learning, and the case's fields (each program takes those it has).
coding_options options_of(const learn_case& c) {
    return {.width = c.width,
            .comp = c.comp,
            .reset = 1,
            .lit = 10,
            .learn = 1,
            .learnlen = c.learnlen,
            .litmax = c.litmax,
            .stale = c.stale,
            .stalewin = c.stalewin,
            .stalemrun = c.stalemrun,
            .stalemingap = static_cast<std::uint64_t>(c.stalemingap)};
}

template <class T>
class LearningRoundTrip : public ::testing::Test {};
using learning_profiles = ::testing::Types<profile_t<profile_r2>, profile_t<profile_r3>,
                                           profile_t<profile_r4>, profile_t<profile_r4f>>;
TYPED_TEST_SUITE(LearningRoundTrip, learning_profiles);

TYPED_TEST(LearningRoundTrip, AcrossTheOptionTable) {
    constexpr round_profile P = TypeParam::value;
    const bytes inputs[] = {text_then_noise(9000, 5000, 21), make_executable(30000)};
    for (const learn_case& c : learn_cases)
        for (const bytes& in : inputs)
            for (coder k : {coder::huff, coder::ans})
                EXPECT_TRUE(round_trips<P>(k, in, codec_params_of<P>(options_of(c))))
                    << "W" << c.width << " comp" << c.comp << " learnlen" << c.learnlen << " stale"
                    << c.stale << "/" << c.stalewin << " size " << in.size();
}

// Small windows and small W make the gate decline resets and fire them later
// through the re-check, some of them inside learning passes. The decoder
// rebuilding the stream meets the same resets at the same places.
TYPED_TEST(LearningRoundTrip, RecheckResetsInsidePasses) {
    constexpr round_profile P = TypeParam::value;
    if constexpr (P.round >= 3) {
        const bytes in = text_then_noise(12000, 8000, 33);
        for (int comp : {0, 1}) {
            std::uint64_t inside_passes = 0;
            for (int stale : {8, 12, 16})
                for (int learnlen : {0, 1}) {
                    codec_params<P> p =
                        codec_params_of<P>(options_of({10, comp, learnlen, 255, stale, 16, 0, 0}));
                    written<P> w = write<P>(coder::huff, in, p);
                    EXPECT_GT(w.d.counters.stale_fills, 0u);
                    bytes back;
                    ASSERT_TRUE(read<P>(coder::huff, w.c, back));
                    EXPECT_TRUE(back == in) << comp << " " << stale << " " << learnlen;

                    encoded_run<P> e = encode(in, p);
                    const decoded_run<P> dec =
                        decompress_tokens<P>(e.tokens.data(), e.tokens.size(), in.size() * 8, p,
                                             e.lit.data(), e.lit.size());
                    ASSERT_EQ(dec.output.status, decode_status::ok);
                    EXPECT_EQ(e.d.counters.pass_recheck_resets, w.d.counters.pass_recheck_resets);
                    EXPECT_EQ(dec.dict->counters.pass_recheck_resets,
                              e.d.counters.pass_recheck_resets)
                        << comp << " " << stale << " " << learnlen;
                    inside_passes += e.d.counters.pass_recheck_resets;
                }
            EXPECT_GT(inside_passes, 0u) << "comp " << comp;
        }
    }
}

TEST(Staleness, SkipsAndHysteresisReallyHappen) {
    const bytes in = text_then_noise(12000, 8000, 41);
    codec_params<profile_r4> p =
        codec_params_of<profile_r4>(options_of({10, 1, 8, 255, 12, 32, 0, 0}));
    encoded_run<profile_r4> e = encode(in, p);
    EXPECT_GT(e.d.counters.stale_fills, 0u);
    EXPECT_GT(e.d.counters.stale_skips, 0u);
    p.stalemingap = 5000;
    encoded_run<profile_r4> gap = encode(in, p);
    EXPECT_GT(gap.d.counters.stale_hyst_skips, 0u);
    EXPECT_TRUE(round_trips<profile_r4>(coder::ans, in, p));
    // stalewin below 16: never stale, every consultation is a skip, no reset.
    p.stalemingap = 0;
    p.stalewin = 15;
    encoded_run<profile_r4> narrow = encode(in, p);
    EXPECT_EQ(narrow.d.counters.resets, 0u);
    EXPECT_EQ(narrow.d.counters.stale_skips, narrow.d.counters.stale_fills);
    EXPECT_GT(narrow.d.counters.stale_fills, 0u);
    // Without --reset the gate counts nothing.
    p.reset = 0;
    p.stalewin = 16;
    encoded_run<profile_r4> off = encode(in, p);
    EXPECT_EQ(off.d.counters.stale_fills, 0u);
    EXPECT_EQ(off.d.counters.resets, 0u);
}

TEST(Staleness, RunLengthZeroAndOneGiveTheSameStream) {
    const bytes in = text_then_noise(8000, 4000, 43);
    codec_params<profile_r4> a =
        codec_params_of<profile_r4>(options_of({10, 1, 8, 255, 20, 16, 0, 0}));
    codec_params<profile_r4> b = a;
    b.stalemrun = 1;
    EXPECT_EQ(encode(in, a).tokens, encode(in, b).tokens);
    // Round 3 is round 4 with run 0 and gap 0.
    codec_params<profile_r3> r3 =
        codec_params_of<profile_r3>(options_of({10, 1, 8, 255, 20, 16, 0, 0}));
    EXPECT_EQ(encode(in, r3).tokens, encode(in, a).tokens);
}

}  // namespace
}  // namespace bitlex

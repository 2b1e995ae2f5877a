// The reset policy: the staleness window, the gate and the re-check.
#include <gtest/gtest.h>

#include "core/reset_policy.hpp"

namespace bitlex {
namespace {

// Owns one small dictionary with its gate set up, so a test only feeds observations and asks for
// resets. The destructor frees what dict_create made.
template <round_profile P>
struct gated {
    dict_state<P> d;
    gated(int stale, int stalewin, bool reset = true, int mrun = 0, std::uint64_t mingap = 0) {
        dict_create(d, dict_config{.width = 2,
                                   .lmax = 128,
                                   .comp = true,
                                   .reset = reset,
                                   .lit_escape = false,
                                   .with_trie = true,
                                   .with_strings = false});
        codec_params<P> p;
        p.stale = stale;
        p.stalewin = stalewin;
        // These two fields are set only from round 4 on, so mrun and mingap have no effect under
        // profile_r3.
        if constexpr (P.round >= 4) {
            p.stalemrun = mrun;
            p.stalemingap = mingap;
        }
        stale_setup(d, p);
    }
    ~gated() { dict_free(d); }
    void observe(int value, int times = 1) {
        for (int i = 0; i < times; ++i) stale_update(d, value);
    }
};

TEST(StalenessGate, MeanAtTheThresholdIsNotStale) {
    gated<profile_r4> g(10, 16);
    g.observe(10, 16);  // mean exactly 10
    // The limit is 10 * 16 = 160 and a sum of 160 is not below it. The refused reset stays pending
    // for the re-check.
    EXPECT_EQ(dict_reset_gated(g.d), 0);
    EXPECT_EQ(g.d.counters.stale_skips, 1u);
    EXPECT_TRUE(g.d.gate.pending);
    g.observe(9);  // replaces a 10: sum 159 < 160
    EXPECT_EQ(stale_recheck(g.d), 1);
    EXPECT_EQ(g.d.counters.resets, 1u);
    EXPECT_FALSE(g.d.gate.pending);
    EXPECT_EQ(g.d.counters.stale_fills, 1u);  // the re-check counts nothing
}

TEST(StalenessGate, FewerThanSixteenObservationsNeverReset) {
    gated<profile_r3> g(200, 15);
    // A mean of 0 is far below 200, but a window of 15 can never hold sixteen values, however many
    // are fed.
    g.observe(0, 1000);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dict_reset_gated(g.d), 0);
    EXPECT_EQ(g.d.counters.stale_fills, 5u);
    EXPECT_EQ(g.d.counters.stale_skips, 5u);
    EXPECT_EQ(stale_recheck(g.d), 0);
    EXPECT_EQ(g.d.counters.resets, 0u);
}

TEST(StalenessGate, ObservationsAreClampedAndTheWindowClamped) {
    gated<profile_r4> g(1, 16);
    g.observe(70000);
    g.observe(-5);
    // 70000 enters as 65535 and -5 as 0, so the sum is that of the first value alone.
    EXPECT_EQ(g.d.gate.sum, 65535u);
    EXPECT_EQ(g.d.gate.ring[1], 0);
    gated<profile_r4> big(1, 9000);
    EXPECT_EQ(big.d.gate.stalewin, 8192);
    gated<profile_r4> zero(1, 0);
    EXPECT_EQ(zero.d.gate.stalewin, 1);
    // A threshold of 0 switches the gate off: no ring is allocated and observations leave no
    // trace.
    gated<profile_r4> off(0, 16);
    EXPECT_EQ(off.d.gate.ring, nullptr);
    off.observe(3, 20);
    EXPECT_EQ(off.d.gate.filled, 0u);
    EXPECT_EQ(dict_reset_gated(off.d), 1);  // the gate is off: unconditional
}

TEST(StalenessGate, RunLengthZeroAndOneAreAlike) {
    for (int mrun : {0, 1}) {
        gated<profile_r4> g(10, 16, 1, mrun);
        g.observe(1, 16);
        // Sixteen stale values give a run of 1, not 16: the first fifteen do not count towards it.
        EXPECT_EQ(g.d.gate.run, 1u);
        EXPECT_EQ(dict_reset_gated(g.d), 1) << mrun;
    }
    gated<profile_r4> g(10, 16, 1, 3);
    g.observe(1, 17);  // stale after observations 16 and 17 only
    EXPECT_EQ(dict_reset_gated(g.d), 0);
    EXPECT_EQ(g.d.counters.stale_hyst_skips, 1u);
    // The eighteenth observation brings the run to 3, the length asked for.
    g.observe(1);
    EXPECT_EQ(stale_recheck(g.d), 1);
}

TEST(StalenessGate, MinimumGapDefersTheResetToTheRecheck) {
    gated<profile_r4> g(10, 16, 1, 0, 40);
    g.observe(1, 20);
    EXPECT_EQ(dict_reset_gated(g.d), 0);
    EXPECT_EQ(g.d.counters.stale_hyst_skips, 1u);
    // 20 + 19 = 39 observations, one short of the gap of 40; the next one lets the pending reset
    // through.
    g.observe(1, 19);
    EXPECT_EQ(stale_recheck(g.d), 0);
    g.observe(1);
    EXPECT_EQ(stale_recheck(g.d), 1);
    EXPECT_EQ(g.d.gate.since_reset, 0u);
    EXPECT_EQ(g.d.gate.run, 0u);
    // Still 1: the re-check refused at 39 was not counted as another skip.
    EXPECT_EQ(g.d.counters.stale_hyst_skips, 1u);
}

TEST(StalenessGate, ResetOffDecidesNothing) {
    gated<profile_r4> g(10, 16, 0);
    // Stale by the mean (1 against 10), so only the reset option can be what holds the reset back.
    g.observe(1, 20);
    EXPECT_EQ(dict_reset_gated(g.d), 0);
    EXPECT_EQ(stale_recheck(g.d), 0);
    EXPECT_EQ(g.d.counters.stale_fills, 0u);
    EXPECT_EQ(g.d.counters.stale_skips, 0u);
    EXPECT_EQ(g.d.counters.resets, 0u);
}

TEST(StalenessGate, RoundThreeHasNoHysteresis) {
    gated<profile_r3> g(10, 16);
    g.observe(1, 16);
    EXPECT_EQ(dict_reset_gated(g.d), 1);
    EXPECT_EQ(g.d.counters.stale_fills, 1u);
}

TEST(StalenessGate, TheWindowSurvivesResets) {
    gated<profile_r4> g(10, 16);
    g.observe(1, 16);
    // Called directly, past the gate: only the distance since the last reset restarts, while the
    // sixteen observations stay.
    dict_reset(g.d);
    EXPECT_EQ(g.d.gate.filled, 16u);
    EXPECT_EQ(g.d.gate.sum, 16u);
    EXPECT_EQ(g.d.gate.since_reset, 0u);
}

}  // namespace
}  // namespace bitlex

// When a full dictionary is reset: at once, or through the staleness gate.
//
// Rounds 1 and 2 reset a full dictionary (with `reset` on) at once. From round
// 3 on the token coder may gate the reset on staleness: every match length is
// an observation in a ring of the last `stalewin` lengths, and a full
// dictionary is reset only while the dictionary is stale, that is while at
// least 16 observations are held and their mean lies strictly below `stale`
// bits (sum < stale * filled, unsigned 64-bit). Round 4 also asks
// that the dictionary has been stale for `stalemrun` consecutive observations
// and that `stalemingap` observations have passed since the last reset.
//
// A declined reset leaves the dictionary full and sets `pending`; the
// coder then calls `stale_recheck` before every parse step until it fires.
// The window is never cleared, so the gate judges the recent past across
// resets. Encoder and decoder make the same calls with the same values.
#pragma once

#include <cassert>
#include <cstdint>

#include "bitlex/alloc.hpp"
#include "bitlex/limits.hpp"
#include "core/codec_params.hpp"
#include "core/dict.hpp"

namespace bitlex {

inline constexpr std::uint32_t stale_min_observations = 16;

// Sets up the gate of a fresh state from the run's parameters (a writer's,
// or those a reader takes from the container header). `stalewin` and
// `stalemrun` are taken into their ranges (the option list's); the window is
// allocated (zeroed) only when `stale` > 0.
template <round_profile P>
void stale_setup(dict_state<P>& d, const codec_params<P>& p) {
    static_assert(P.round >= 3);
    stale_gate<P>& g = d.gate;
    assert(!g.ring);  // once, on a fresh state
    g = stale_gate<P>{};
    g.stale = p.stale;
    g.stalewin = clamp_to_range(option_field::stalewin, p.stalewin);
    if (p.stale > 0) g.ring = alloc_zeroed<std::uint16_t>(static_cast<std::uint64_t>(g.stalewin));
    if constexpr (P.round >= 4) {
        g.stalemrun = clamp_to_range(option_field::stalemrun, p.stalemrun);
        g.stalemingap = p.stalemingap;
    }
}

template <round_profile P>
inline bool stale_test(const dict_state<P>& d) {
    return d.gate.filled >= stale_min_observations &&
           d.gate.sum < static_cast<std::uint64_t>(d.gate.stale) * d.gate.filled;
}

// Round 4: the sustained run and the minimum gap are both met.
template <round_profile P>
inline bool stale_hysteresis_met(const dict_state<P>& d) {
    if constexpr (P.round >= 4) {
        std::uint32_t need =
            d.gate.stalemrun > 0 ? static_cast<std::uint32_t>(d.gate.stalemrun) : 1;
        return d.gate.run >= need && d.gate.since_reset >= d.gate.stalemingap;
    } else {
        return true;
    }
}

// Records one observation, a match length in bits. Always inlined: it runs
// at every parse step, and the parse loop's unit otherwise left it out of
// line in bitlex-r4f as the loop around it grew.
template <round_profile P>
[[gnu::always_inline]] inline void stale_update(dict_state<P>& d, std::int32_t value) {
    if (d.gate.stale <= 0 || d.gate.stalewin <= 0) return;
    std::uint16_t v = static_cast<std::uint16_t>(value < 0 ? 0 : (value > 65535 ? 65535 : value));
    assert(d.gate.ring && d.gate.pos < static_cast<std::uint32_t>(d.gate.stalewin));
    assert(d.gate.filled <= static_cast<std::uint32_t>(d.gate.stalewin));
    if (d.gate.filled < static_cast<std::uint32_t>(d.gate.stalewin)) {
        d.gate.ring[d.gate.pos] = v;
        d.gate.sum += v;
        d.gate.filled += 1;
    } else {
        d.gate.sum -= d.gate.ring[d.gate.pos];
        d.gate.sum += v;
        d.gate.ring[d.gate.pos] = v;
    }
    if constexpr (P.round >= 4) d.gate.since_reset += 1;
    d.gate.pos = (d.gate.pos + 1) % static_cast<std::uint32_t>(d.gate.stalewin);
    if constexpr (P.round >= 4) {
        if (stale_test(d))
            d.gate.run += 1;
        else
            d.gate.run = 0;
    }
}

// Called in place of dict_reset when the dictionary has just become full.
// Returns 1 when it reset the dictionary.
template <round_profile P>
int dict_reset_gated(dict_state<P>& d) {
    if (!d.config.reset) return 0;
    if (d.gate.stale <= 0) {
        dict_reset(d);
        return 1;
    }
    d.counters.stale_fills += 1;
    if (!stale_test(d)) {
        d.counters.stale_skips += 1;
        d.gate.pending = true;
        return 0;
    }
    if constexpr (P.round >= 4) {
        if (!stale_hysteresis_met(d)) {
            d.counters.stale_hyst_skips += 1;
            d.gate.pending = true;
            return 0;
        }
    }
    dict_reset(d);
    d.gate.pending = false;
    return 1;
}

// Re-examines a declined reset; counts nothing. Returns 1 when it reset.
template <round_profile P>
inline int stale_recheck(dict_state<P>& d) {
    if (!d.config.reset || !d.gate.pending || d.gate.stale <= 0) return 0;
    if (!stale_test(d) || !stale_hysteresis_met(d)) return 0;
    dict_reset(d);
    d.gate.pending = false;
    return 1;
}

// The reset of a full dictionary in the token coder: immediate in rounds 1
// and 2, gated from round 3 on. The caller has checked `reset`. Returns
// whether the dictionary was reset.
template <round_profile P>
inline bool reset_full_dict(dict_state<P>& d) {
    if constexpr (P.round >= 3) {
        return dict_reset_gated(d) != 0;
    } else {
        dict_reset(d);
        return true;
    }
}

}  // namespace bitlex

// The state of the staleness gate of one run (round 3 on): the trailing
// window of match lengths and what the gate remembers between its calls.
// The rule that reads it is in reset_policy.hpp.
//
//   ring         the last `stalewin` observations (match lengths in bits,
//                clamped to 0..65535), oldest overwritten first; allocated
//                only when the gate is on (stale > 0)
//   pos          where the next observation goes
//   filled       observations held, at most stalewin
//   sum          their sum
//   pending      a reset was declined: it is re-examined before every step
// and in round 4
//   run          consecutive stale observations
//   since_reset  observations since the last reset
#pragma once

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "bitlex/round_profile.hpp"

namespace bitlex {

template <round_profile P>
struct stale_gate {
    std::int32_t stale = 0;     // threshold in bits; 0: the gate is off
    std::int32_t stalewin = 1;  // window length, 1..stalewin_max
    std::uint16_t* ring = nullptr;
    std::uint32_t pos = 0;
    std::uint32_t filled = 0;
    std::uint64_t sum = 0;
    bool pending = false;
    [[no_unique_address]] round_field<(P.round >= 4), std::int32_t> stalemrun = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::uint64_t> stalemingap = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::uint32_t> run = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::uint64_t> since_reset = 0;
};

template <round_profile P>
void stale_gate_release(stale_gate<P>& g) {
    release(g.ring);
    g.ring = nullptr;
}

}  // namespace bitlex

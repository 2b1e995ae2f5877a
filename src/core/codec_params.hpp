// The coding parameters that the command line sets and every coder receives.
//
// Fields in their fixed order; a field that a round does not have is an
// `absent_field`. Defaults are those of the command line.
#pragma once

#include <cstdint>

#include "core/round_profile.hpp"

namespace bitlex {

template <round_profile P>
struct codec_params {
    std::int32_t width = 16;  // code width W, 1..16
    std::int32_t lmax = 128;  // longest dictionary entry in bits, 1..1024
    std::int32_t comp = 1;    // 1: composite entries, 0: plain entries
    std::int32_t var = 1;     // variable code width
    std::int32_t reset = 0;   // reset a full dictionary
    std::int32_t lit = 0;     // literal-run threshold in bits, 0 = off
    std::int32_t minrun = 0;  // shortest literal run in bytes
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> learn = 0;
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> learnlen = 8;
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> litmax = 255;
    [[no_unique_address]] round_field<(P.round >= 3), std::int32_t> stale = 0;
    [[no_unique_address]] round_field<(P.round >= 3), std::int32_t> stalewin = 256;
    [[no_unique_address]] round_field<(P.round >= 4), std::int32_t> stalemrun = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::uint64_t> stalemingap = 0;
};

}  // namespace bitlex

// --tune: a bounded set of the header settings that the program's round
// accepts, each with the parse asked for, tried on a sample of the input;
// the setting whose container is smallest is the one -c then writes.
//
// The candidates go by coordinate descent from the options given, one
// dimension at a time in this order, each keeping the best so far:
//
//   width        -w 16, 14, 12, 10
//   lmax         -L 128, 64, 256, 512
//   comp         --comp, --no-comp
//   literal runs --lit 0; 12 with --minrun 4; 16 and 24 with --minrun 8
//                (not with --legacy, which has no literal runs)
//   learning     round 2 on, with literal runs: --learn 0, 1
//   reset        --no-reset, --reset
//   staleness    round 3 on, with --reset and literal runs (--huff or
//                --ans): --stale 12; round 4 also --stalemrun 4
//                --stalemingap 1000
//
// at most 15 candidates in all. A dimension whose option the user gave is
// kept as given (`fixed`, a mask of option_field bits), and a candidate
// equal to one tried already is not tried again. The sample is the input's
// first tune_sample_bytes (all of a shorter input): the dictionary grows
// from the start of the input, and an entry's length pays off only once
// the entries it is made of have formed, so pieces spread over the input
// and joined (tried first) chose lmax 128 for an XML file whose whole and
// first mebibyte both come out 8-9 % smaller at 512. Cost: the candidates
// on the sample, plus one run of the whole input with the setting chosen.
#pragma once

#include <cstdint>
#include <string>

#include "bitlex/options.hpp"
#include "bitlex/round_profile.hpp"
#include "core/work_pool.hpp"

namespace bitlex {

inline constexpr std::uint64_t tune_sample_bytes = std::uint64_t{1} << 20;

constexpr std::uint64_t field_bit(option_field f) {
    return std::uint64_t{1} << static_cast<int>(f);
}

struct tune_choice {
    coding_options options;      // the options given with the tuned dimensions set
    std::string words;           // the tuned dimensions as the command line says them
    int candidates = 0;          // settings tried
    std::uint64_t sample_bytes;  // on this many bytes of the input
};

// The options of the smallest container of the candidates on the sample of
// in[0, len) (options checked for the round, tune set or not; the result has
// tune clear).
template <round_profile P>
tune_choice tune_options(const std::uint8_t* in, std::uint64_t len, const coding_options& given,
                         std::uint64_t fixed, work_pool* pool);

// "tune chose -w 14 -L 256 ... (15 candidates on 1048576 of 3000000 bytes)".
std::string tune_note(const tune_choice& c, std::uint64_t len);

}  // namespace bitlex

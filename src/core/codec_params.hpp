// The coding parameters that every coder of one program receives.
//
// Fields in their fixed order; a field that a round does not have is an
// `absent_field`. Defaults are those of the option table. A program makes
// its codec_params from the options record (check_options in
// coding_options.hpp).
#pragma once

#include <cstdint>

#include "core/option_table.hpp"
#include "core/round_profile.hpp"

namespace bitlex {

template <round_profile P>
struct codec_params {
    using f = option_field;
    std::int32_t width = default_of<std::int32_t>(f::width);  // code width W
    std::int32_t lmax = default_of<std::int32_t>(f::lmax);    // longest entry in bits
    std::int32_t comp = default_of<std::int32_t>(f::comp);    // 1: composite entries, 0: plain
    std::int32_t var = default_of<std::int32_t>(f::var);      // variable code width
    std::int32_t reset = default_of<std::int32_t>(f::reset);  // reset a full dictionary
    std::int32_t lit = default_of<std::int32_t>(f::lit);  // literal-run threshold in bits, 0 = off
    std::int32_t minrun = default_of<std::int32_t>(f::minrun);  // shortest literal run in bytes
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> learn =
        default_of<std::int32_t>(f::learn);
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> learnlen =
        default_of<std::int32_t>(f::learnlen);
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> litmax =
        default_of<std::int32_t>(f::litmax);
    [[no_unique_address]] round_field<(P.round >= 3), std::int32_t> stale =
        default_of<std::int32_t>(f::stale);
    [[no_unique_address]] round_field<(P.round >= 3), std::int32_t> stalewin =
        default_of<std::int32_t>(f::stalewin);
    [[no_unique_address]] round_field<(P.round >= 4), std::int32_t> stalemrun =
        default_of<std::int32_t>(f::stalemrun);
    [[no_unique_address]] round_field<(P.round >= 4), std::uint64_t> stalemingap =
        default_of<std::uint64_t>(f::stalemingap);
};

}  // namespace bitlex

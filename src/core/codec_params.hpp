// The coding parameters that every coder of one program receives.
//
// Fields in their fixed order; a field that a round does not have is an
// `absent_field`. Defaults are those of the option table. A program makes
// its codec_params from the options record (check_options in
// coding_options.hpp).
#pragma once

#include <cstdint>

#include "bitlex/round_profile.hpp"
#include "core/option_table.hpp"

namespace bitlex {

template <round_profile P>
struct codec_params {
#define BITLEX_PARAMS_MEMBER(member, type, from, checked, lo, hi, fallback, holder, ...) \
    BITLEX_PARAMS_MEMBER_##holder(member, type, from)
#define BITLEX_PARAMS_MEMBER_coder(member, type, from)                  \
    [[no_unique_address]] round_field<(P.round >= from), type> member = \
        default_of<type>(option_field::member);
#define BITLEX_PARAMS_MEMBER_run(member, type, from)
    BITLEX_OPTION_FIELDS(BITLEX_PARAMS_MEMBER)
#undef BITLEX_PARAMS_MEMBER
#undef BITLEX_PARAMS_MEMBER_coder
#undef BITLEX_PARAMS_MEMBER_run
};

}  // namespace bitlex

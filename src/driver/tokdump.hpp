// Token-dump mode (--tokdump): the raw token stream of a file and its
// statistics.
#pragma once

#include "core/codec_params.hpp"
#include "driver/cli.hpp"

namespace bitlex {

template <round_profile P>
int run_tokdump(const codec_params<P>& p, const run_options& o);

}  // namespace bitlex

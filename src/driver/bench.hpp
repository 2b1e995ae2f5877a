// Benchmark mode (--bench).
#pragma once

#include "core/codec_params.hpp"
#include "driver/cli.hpp"

namespace bitlex {

template <round_profile P>
int run_bench(const codec_params<P>& p, const run_options& o);

}  // namespace bitlex

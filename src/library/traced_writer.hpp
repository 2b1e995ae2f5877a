// A container writer that also records a trace of its parse
// (core/parse_trace.hpp), for -c --trace, --bench --trace and the library's
// trace(). The container is the one run_writer writes: the trace only
// watches the parse.
//
// The token coders' parse records itself through the meter it is given
// (a meter of the caller's, or one that reports nothing). The legacy writer
// has a parse loop of its own without trace hooks: with --legacy the trace
// comes from a second, traced parse with the token coder's fields off,
// which makes the same codes as the legacy writer (the tests compare the
// coded sizes), at the cost of that second parse.
#pragma once

#include <cstdint>

#include "core/parse_trace.hpp"
#include "library/coders.hpp"
#include "library/trace_rows.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {

template <round_profile P>
written_container<P> traced_writer(entropy_stage ent, bool check, const std::uint8_t* in,
                                   std::uint64_t len, const codec_params<P>& p,
                                   progress_meter* meter, parse_trace& t) {
    progress_meter quiet;
    written_container<P> w;
    if (ent == entropy_stage::legacy) {
        w = run_writer(ent, check, in, len, p, meter);
        codec_params<P> plain = p;
        plain.lit = 0;
        if constexpr (P.round >= 2) plain.learn = 0;
        if constexpr (P.round >= 3) plain.stale = 0;
        quiet.trace = &t;
        (void)encode_tokens<P>(in, len, plain, final_dict::counters, &quiet);
    } else {
        progress_meter* const m = meter ? meter : &quiet;
        m->trace = &t;
        w = run_writer(ent, check, in, len, p, m);
        m->trace = nullptr;
    }
    trace_coded_bits(t, ent, w.figures.table_bytes, p.width, p.var);
    return w;
}

}  // namespace bitlex

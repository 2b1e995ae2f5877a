// A container writer that also records a trace of its parse
// (core/parse_trace.hpp), for -c --trace, --bench --trace and the library's
// trace(). The container is the one run_writer writes: the trace only
// watches the parse.
//
// Every writer takes the trace as an argument of its own, beside the meter
// (which only hears how far the work has come).
#pragma once

#include <cstdint>

#include "bitlex/parse_trace.hpp"
#include "library/coders.hpp"
#include "library/trace_rows.hpp"

namespace bitlex {

// The container writer of the entropy stage `ent` (write_stage, with the
// same sink), recording a trace of its parse into `t`.
template <round_profile P>
written_container<P> traced_stage(entropy_stage ent, const std::uint8_t* in, std::uint64_t len,
                                  const codec_params<P>& p, progress_meter* meter, parse_trace& t,
                                  const byte_sink* out = nullptr) {
    written_container<P> w = write_stage(ent, in, len, p, meter, &t, out);
    trace_coded_bits(t, ent, w.figures.table_bytes, p.width, p.var);
    return w;
}

template <round_profile P>
written_container<P> traced_writer(entropy_stage ent, bool check, const std::uint8_t* in,
                                   std::uint64_t len, const codec_params<P>& p,
                                   progress_meter* meter, parse_trace& t) {
    written_container<P> w = traced_stage(ent, in, len, p, meter, t);
    if (check) {
        w.bytes = checked_wrap(in, len, w.data(), w.len);
        w.len += checked_format::frame_bytes;
    }
    return w;
}

}  // namespace bitlex

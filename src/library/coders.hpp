// The container writer of an entropy stage choice, with or without the
// checked frame (--check). Reading goes by the container's magic
// (container_kind.hpp), whatever wrote it.
#pragma once

#include <cstdint>

#include "bitlex/parse_trace.hpp"
#include "core/codec_params.hpp"
#include "core/option_table.hpp"
#include "core/written_container.hpp"
#include "entropy/ans_container.hpp"
#include "entropy/huff_container.hpp"
#include "legacy/legacy_codec.hpp"
#include "library/checked_format.hpp"
#include "library/checked_frame.hpp"

namespace bitlex {

// The container writer of the entropy stage `ent`; with a sink, the
// container goes there as it is made; a trace, when given, records the
// parse (traced_writer.hpp). A pool's threads take what they can
// of the work (the legacy writer's codes stay on one).
template <round_profile P>
written_container<P> write_stage(entropy_stage ent, const std::uint8_t* in, std::uint64_t len,
                                 const codec_params<P>& p, progress_meter* meter,
                                 parse_trace* trace = nullptr, const byte_sink* out = nullptr,
                                 work_pool* pool = nullptr) {
    switch (ent) {
        case entropy_stage::legacy:
            return compress_mem<P>(in, len, p, meter, trace, out);
        case entropy_stage::huff:
            return compress_huff_mem<P>(in, len, p, meter, trace, out, pool);
        case entropy_stage::ans:
            return compress_ans_mem<P>(in, len, p, meter, trace, out, pool);
    }
    __builtin_unreachable();  // every stage has its case above
}

// Writes the container of the entropy stage `ent`, in a checked frame when
// `check` is set. The meter, when given, hears of the writer's work.
template <round_profile P>
written_container<P> run_writer(entropy_stage ent, bool check, const std::uint8_t* in,
                                std::uint64_t len, const codec_params<P>& p,
                                progress_meter* meter = nullptr, work_pool* pool = nullptr) {
    written_container<P> w = write_stage(ent, in, len, p, meter, nullptr, nullptr, pool);
    if (check) {
        w.bytes = checked_wrap(in, len, w.data(), w.len);
        w.len += checked_format::frame_bytes;
    }
    return w;
}

}  // namespace bitlex

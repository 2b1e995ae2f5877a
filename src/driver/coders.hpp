// The container writer and the matching reader for an entropy stage choice,
// with or without the checked frame (--check).
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "core/decode_status.hpp"
#include "core/dict.hpp"
#include "core/option_table.hpp"
#include "driver/checked_frame.hpp"
#include "entropy/ans_container.hpp"
#include "entropy/huff_container.hpp"
#include "legacy/legacy_codec.hpp"

namespace bitlex {

struct writer_figures {
    std::uint64_t table_bytes = 0;
    std::int32_t distinct = 0;
    double entropy = 0;
};

// The container writer of the entropy stage `ent`; returns its status.
template <round_profile P>
int write_stage(entropy_stage ent, const std::uint8_t* in, std::uint64_t len,
                const codec_params<P>& p, std::uint8_t** out, std::uint64_t* out_len,
                dict_state<P>* d, writer_figures& f, progress_meter* meter) {
    switch (ent) {
        case entropy_stage::legacy:
            return compress_mem<P>(in, len, p.width, p.lmax, p.comp, p.var, p.reset, out, out_len,
                                   d, meter);
        case entropy_stage::huff:
            return compress_huff_mem<P>(in, len, p, out, out_len, d, &f.table_bytes, &f.distinct,
                                        &f.entropy, meter);
        case entropy_stage::ans:
            return compress_ans_mem<P>(in, len, p, out, out_len, d, &f.table_bytes, &f.distinct,
                                       &f.entropy, meter);
    }
    __builtin_unreachable();  // every stage has its case above
}

// The container reader of the entropy stage `ent`; returns its result.
template <round_profile P>
decode_status read_stage(entropy_stage ent, const std::uint8_t* in, std::uint64_t len,
                         std::uint8_t** out, std::uint64_t* out_len, progress_meter* meter) {
    switch (ent) {
        case entropy_stage::legacy:
            return decompress_mem<P>(in, len, out, out_len, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, meter);
        case entropy_stage::huff:
            return decompress_huff_mem<P>(in, len, out, out_len, meter);
        case entropy_stage::ans:
            return decompress_ans_mem<P>(in, len, out, out_len, meter);
    }
    __builtin_unreachable();  // every stage has its case above
}

// Writes the container of the entropy stage `ent`, in a checked frame when
// `check` is set. Returns the writer's status. The meter, when given, hears
// of the writer's work.
template <round_profile P>
int run_writer(entropy_stage ent, bool check, const std::uint8_t* in, std::uint64_t len,
               const codec_params<P>& p, std::uint8_t** out, std::uint64_t* out_len,
               dict_state<P>* d, writer_figures& f, progress_meter* meter = nullptr) {
    const int status = write_stage(ent, in, len, p, out, out_len, d, f, meter);
    if (status == 0 && check) checked_wrap(in, len, out, out_len);
    return status;
}

// Reads a container of the entropy stage `ent` (in a checked frame when
// `check` is set, whose hash is then verified) with that stage's reader. The
// meter, when given, hears of the reader's work.
template <round_profile P>
decode_status run_reader(entropy_stage ent, bool check, const std::uint8_t* in, std::uint64_t len,
                         std::uint8_t** out, std::uint64_t* out_len,
                         progress_meter* meter = nullptr) {
    std::uint64_t hash = 0;
    if (check) {
        if (const decode_status s = checked_frame_read(in, len, &hash, &in, &len);
            s != decode_status::ok)
            return s;
    }
    const decode_status s = read_stage<P>(ent, in, len, out, out_len, meter);
    if (s != decode_status::ok || !check) return s;
    return checked_verify(hash, out, *out_len);
}

}  // namespace bitlex

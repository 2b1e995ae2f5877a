// The container writer and the matching reader for an entropy stage choice,
// with or without the checked frame (--check).
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "core/decode_status.hpp"
#include "core/dict.hpp"
#include "driver/checked_frame.hpp"
#include "entropy/ans_container.hpp"
#include "entropy/huff_container.hpp"
#include "legacy/legacy_codec.hpp"

namespace bitlex {

// Entropy stage selected by --legacy / --huff / --ans.
inline constexpr std::int32_t ent_legacy = 0;
inline constexpr std::int32_t ent_huff = 1;
inline constexpr std::int32_t ent_ans = 2;

struct writer_figures {
    std::uint64_t table_bytes = 0;
    std::int32_t distinct = 0;
    double entropy = 0;
};

// Writes the container of the entropy stage `ent`, in a checked frame when
// `check` is set. Returns the writer's status. The meter, when given, hears
// of the writer's work.
template <round_profile P>
int run_writer(std::int32_t ent, bool check, const std::uint8_t* in, std::uint64_t len,
               const codec_params<P>& p, std::uint8_t** out, std::uint64_t* out_len,
               dict_state<P>* d, writer_figures& f, progress_meter* meter = nullptr) {
    int status;
    switch (ent) {
        case ent_legacy:
            status = compress_mem<P>(in, len, p.width, p.lmax, p.comp, p.var, p.reset, out, out_len,
                                     d, meter);
            break;
        case ent_huff:
            status = compress_huff_mem<P>(in, len, p, out, out_len, d, &f.table_bytes, &f.distinct,
                                          &f.entropy, meter);
            break;
        default:
            status = compress_ans_mem<P>(in, len, p, out, out_len, d, &f.table_bytes, &f.distinct,
                                         &f.entropy, meter);
            break;
    }
    if (status == 0 && check) checked_wrap(in, len, out, out_len);
    return status;
}

// Reads a container of the entropy stage `ent` (in a checked frame when
// `check` is set, whose hash is then verified) with that stage's reader. The
// meter, when given, hears of the reader's work.
template <round_profile P>
decode_status run_reader(std::int32_t ent, bool check, const std::uint8_t* in, std::uint64_t len,
                         std::uint8_t** out, std::uint64_t* out_len,
                         progress_meter* meter = nullptr) {
    std::uint64_t hash = 0;
    if (check) {
        if (const decode_status s = checked_frame_read(in, len, &hash, &in, &len);
            s != decode_status::ok)
            return s;
    }
    decode_status s;
    switch (ent) {
        case ent_legacy:
            s = decompress_mem<P>(in, len, out, out_len, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, meter);
            break;
        case ent_huff:
            s = decompress_huff_mem<P>(in, len, out, out_len, meter);
            break;
        default:
            s = decompress_ans_mem<P>(in, len, out, out_len, meter);
            break;
    }
    if (s != decode_status::ok || !check) return s;
    return checked_verify(hash, out, *out_len);
}

}  // namespace bitlex

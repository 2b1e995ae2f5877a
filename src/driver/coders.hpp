// The container writer and the matching reader for an entropy stage choice.
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "core/dict.hpp"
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

template <round_profile P>
int run_writer(std::int32_t ent, const std::uint8_t* in, std::uint64_t len,
               const codec_params<P>& p, std::uint8_t** out, std::uint64_t* out_len,
               dict_state<P>* d, writer_figures& f) {
    switch (ent) {
        case ent_legacy:
            return compress_mem<P>(in, len, p.width, p.lmax, p.comp, p.var, p.reset, out, out_len,
                                   d);
        case ent_huff:
            return compress_huff_mem<P>(in, len, p, out, out_len, d, &f.table_bytes, &f.distinct,
                                        &f.entropy);
        default:
            return compress_ans_mem<P>(in, len, p, out, out_len, d, &f.table_bytes, &f.distinct,
                                       &f.entropy);
    }
}

template <round_profile P>
int run_reader(std::int32_t ent, const std::uint8_t* in, std::uint64_t len, std::uint8_t** out,
               std::uint64_t* out_len) {
    switch (ent) {
        case ent_legacy:
            return decompress_mem<P>(in, len, out, out_len, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
        case ent_huff:
            return decompress_huff_mem<P>(in, len, out, out_len);
        default:
            return decompress_ans_mem<P>(in, len, out, out_len);
    }
}

}  // namespace bitlex

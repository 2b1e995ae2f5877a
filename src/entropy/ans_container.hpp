// The ANS container: frame, frequency table, ANS stream, literal section.
//
// Frequency table: one entry per used token value in ascending order, each
// the LEB128 gap from the previous value (the first counts from -1) and the
// LEB128 scaled frequency 1..2^20. ANS stream: the encoder's final state (4
// bytes little-endian), then the renormalisation bytes in decoding order; it
// ends where the literal section begins.
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "core/dict.hpp"

namespace bitlex {

template <round_profile P>
int compress_ans_mem(const std::uint8_t* input, std::uint64_t len, const codec_params<P>& params,
                     std::uint8_t** out, std::uint64_t* out_len, dict_state<P>* dict_out,
                     std::uint64_t* table_bytes, std::int32_t* distinct, double* entropy);

template <round_profile P>
int decompress_ans_mem(const std::uint8_t* data, std::uint64_t len, std::uint8_t** out,
                       std::uint64_t* out_len);

}  // namespace bitlex

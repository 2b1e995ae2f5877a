// The Huffman container: frame, code-length table, payload, literal section.
//
// Code-length table: one entry per used token value in ascending order, each
// the LEB128 gap from the previous value (the first counts from -1) and one
// length byte 1..16. Payload: each token's canonical code, MSB first, the
// last byte zero-padded; it ends where the literal section begins.
//
// The reader accepts a container only when it uses it up exactly: the table
// ends at or before the literal section, the payload ends with the byte that
// holds the last code bit, and the padding bits after it are zero.
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "core/decode_status.hpp"
#include "core/dict.hpp"
#include "core/progress_meter.hpp"

namespace bitlex {

// Writes a Huffman container for len input bytes. Out-values other than the
// buffer and its length may be null. Returns 0, or -1 when the token encoder
// failed (nothing is handed out then). A meter, when given, hears of the
// parse and of the start of the entropy stage.
template <round_profile P>
int compress_huff_mem(const std::uint8_t* input, std::uint64_t len, const codec_params<P>& params,
                      std::uint8_t** out, std::uint64_t* out_len, dict_state<P>* dict_out,
                      std::uint64_t* table_bytes, std::int32_t* distinct, double* entropy,
                      progress_meter* meter = nullptr);

// Reads a Huffman container. Returns ok with a new buffer of the decoded
// bytes, or the reason the container was refused (nothing handed out). A
// meter, when given, hears of the token decoding.
template <round_profile P>
decode_status decompress_huff_mem(const std::uint8_t* data, std::uint64_t len, std::uint8_t** out,
                                  std::uint64_t* out_len, progress_meter* meter = nullptr);

}  // namespace bitlex

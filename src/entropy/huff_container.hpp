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

#include "bitlex/parse_trace.hpp"
#include "core/byte_sink.hpp"
#include "core/codec_params.hpp"
#include "core/decoded.hpp"
#include "core/progress_meter.hpp"
#include "core/work_pool.hpp"
#include "core/written_container.hpp"

namespace bitlex {

// Writes a Huffman container for len input bytes. A meter, when given, hears
// of the parse and of the start of the entropy stage; a trace, when given,
// records the parse (encode_tokens). With a sink the
// container goes there as it is made, and the record holds its length only.
// A pool's threads take what they can of the parse and the entropy stage;
// the container is the same.
template <round_profile P>
written_container<P> compress_huff_mem(const std::uint8_t* input, std::uint64_t len,
                                       const codec_params<P>& params,
                                       progress_meter* meter = nullptr,
                                       parse_trace* trace = nullptr, const byte_sink* out = nullptr,
                                       work_pool* pool = nullptr);

// Reads a Huffman container: the decoded bytes, or the reason the container
// was refused. A meter, when given, hears of the token decoding. The output
// goes where `io` says, which also hears which container bytes are used.
template <round_profile P>
decoded decompress_huff_mem(const std::uint8_t* data, std::uint64_t len,
                            progress_meter* meter = nullptr, const reader_io& io = {});

}  // namespace bitlex

// The ANS container: frame, frequency table, ANS stream, literal section.
//
// Frequency table: one entry per used token value in ascending order, each
// the LEB128 gap from the previous value (the first counts from -1) and the
// LEB128 scaled frequency 1..2^20. ANS stream: the encoder's final state (4
// bytes little-endian), then the renormalisation bytes in decoding order; it
// ends where the literal section begins.
//
// The reader accepts a container only when it uses it up exactly: after the
// last token the whole stream has been read and the state is 0, the state
// the writer starts from; a container with no tokens has the 4-byte state 0
// and nothing else.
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

// Writes an ANS container; as compress_huff_mem.
template <round_profile P>
written_container<P> compress_ans_mem(const std::uint8_t* input, std::uint64_t len,
                                      const codec_params<P>& params,
                                      progress_meter* meter = nullptr, parse_trace* trace = nullptr,
                                      const byte_sink* out = nullptr, work_pool* pool = nullptr);

// Reads an ANS container: the decoded bytes, or the reason the container was
// refused; as decompress_huff_mem.
template <round_profile P>
decoded decompress_ans_mem(const std::uint8_t* data, std::uint64_t len,
                           progress_meter* meter = nullptr, const reader_io& io = {});

}  // namespace bitlex

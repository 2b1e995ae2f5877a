// The legacy codec: dictionary codes written straight into a container, in W
// bits each or in the variable width of the code width rule.
#pragma once

#include <cstdint>

#include "bitlex/decode_status.hpp"
#include "bitlex/parse_trace.hpp"
#include "core/byte_sink.hpp"
#include "core/codec_params.hpp"
#include "core/decoded.hpp"
#include "core/progress_meter.hpp"
#include "core/written_container.hpp"
#include "legacy/legacy_header.hpp"

namespace bitlex {

// Compresses len bytes into a new legacy container with the parameters the
// legacy writer takes (width, lmax, comp, var, reset; the token coder's
// fields are ignored). A meter, when given, hears of the parse (positions in
// input bits); a trace, when given, records it. With a sink the container
// goes there as the codes are made, and the record holds its length only.
template <round_profile P>
written_container<P> compress_mem(const std::uint8_t* data, std::uint64_t len,
                                  const codec_params<P>& params, progress_meter* meter = nullptr,
                                  parse_trace* trace = nullptr, const byte_sink* out = nullptr);

// Reads a legacy container: the decoded bytes, or the reason it was refused.
// A container is accepted only when its code stream ends with the byte that
// holds the last code bit and the padding bits after that code are zero. A
// meter, when given, hears of the decoding (positions in output bits). The
// output goes where `io` says (bit_output.hpp: drained every few hundred
// kilobytes into a sink), which also hears which code bytes are read.
template <round_profile P>
decoded decompress_mem(const std::uint8_t* data, std::uint64_t len, progress_meter* meter = nullptr,
                       const reader_io& io = {});

}  // namespace bitlex

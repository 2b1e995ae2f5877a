// The legacy codec: dictionary codes written straight into a container, in W
// bits each or in the variable width of the code width rule.
#pragma once

#include <cstdint>

#include "core/decode_status.hpp"
#include "core/dict.hpp"
#include "core/progress_meter.hpp"

namespace bitlex {

// Compresses len bytes into a new legacy container (*out, *out_len). With a
// non-null dict_out the run's dictionary state is copied there and the caller
// releases it with dict_free. Returns 0, or -1 when the parse finds no match.
// A meter, when given, hears of the parse (positions in input bits).
template <round_profile P>
int compress_mem(const std::uint8_t* data, std::uint64_t len, int width, int lmax, int comp,
                 int var, int reset, std::uint8_t** out, std::uint64_t* out_len,
                 dict_state<P>* dict_out, progress_meter* meter = nullptr);

// Reads a legacy container. Returns ok with a new buffer of the decoded bytes
// and the header values (for each non-null out-parameter), or the reason for
// refusing the input, with nothing handed out. A container is accepted only
// when its code stream ends with the byte that holds the last code bit and
// the padding bits after that code are zero. A meter, when given, hears of the
// decoding (positions in output bits).
template <round_profile P>
decode_status decompress_mem(const std::uint8_t* data, std::uint64_t len, std::uint8_t** out,
                             std::uint64_t* out_len, int* width, int* lmax, int* comp, int* var,
                             int* reset, progress_meter* meter = nullptr);

}  // namespace bitlex

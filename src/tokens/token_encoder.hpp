// The token encoder: the input parsed into a stream of 16-bit tokens.
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "core/dict.hpp"
#include "core/progress_meter.hpp"
#include "core/token.hpp"

namespace bitlex {

// Parses len bytes into tokens with the round's coding parameters.
// On success returns 0 and hands out the token buffer (always allocated; the
// caller frees it) and its count. The optional outputs receive the final
// dictionary state (the caller releases it with dict_free), the raw-bit total
// (the tokens' widths as plain codes), and the literal side buffer with its
// length (freed by the encoder when not asked for). Returns -1 when a match
// fails, with nothing handed out. A meter, when given, hears of the parse
// (stage parse, positions in input bits).
template <round_profile P>
int encode_tokens(const std::uint8_t* data, std::uint64_t len, const codec_params<P>& params,
                  token** tokens_out, std::uint64_t* token_count, dict_state<P>* dict_out,
                  std::uint64_t* raw_bits, std::uint8_t** lit_buf, std::uint64_t* lit_len,
                  progress_meter* meter = nullptr);

}  // namespace bitlex

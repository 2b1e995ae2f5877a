// The token decoder: a token stream turned back into the input bytes, with
// every token checked against corrupt input.
#pragma once

#include <cstdint>

#include "bitlex/decode_status.hpp"
#include "bitlex/round_profile.hpp"
#include "bitlex/token.hpp"
#include "core/byte_sink.hpp"
#include "core/codec_params.hpp"
#include "core/decoded.hpp"
#include "core/dict.hpp"
#include "tokens/token_feed.hpp"

namespace bitlex {

// A token decoder's run: its output, and its final dictionary (whole when
// asked for, else its counters and sizes).
template <round_profile P>
struct decoded_run {
    decoded output;
    owned_dict<P> dict;
};

// Rebuilds input_bits bits from the tokens of the feed (feed.total tokens)
// with the parameters the stream was written with; of those, the decoder
// reads the dictionary's (width, lmax, comp, reset), `lit` only as on or off
// (escape pairs in the stream), learning and the staleness gate, never the
// parse's own (var, minrun, litmax). On success the output holds
// ceil(input_bits / 8) bytes. A stream is accepted only when it uses every
// token and every literal byte: tokens or literal bytes left over once the
// output is complete are trailing_data. Any other inconsistency is
// truncated (the tokens end before the output) or bad_token. lit_buf may be
// null when lit_len is 0. With a sink in `io` the output goes there as it is
// made, through a buffer of bounded size (bit_output.hpp), and the result
// holds only its length; the input_use in `io` hears which literal bytes
// are used.
template <round_profile P>
decoded_run<P> decompress_tokens(token_feed& feed, std::uint64_t input_bits,
                                 const codec_params<P>& params, const std::uint8_t* lit_buf,
                                 std::uint64_t lit_len, final_dict keep = final_dict::counters,
                                 const reader_io& io = {});

// The same for token_count tokens held in memory.
template <round_profile P>
decoded_run<P> decompress_tokens(const token* tokens, std::uint64_t token_count,
                                 std::uint64_t input_bits, const codec_params<P>& params,
                                 const std::uint8_t* lit_buf, std::uint64_t lit_len,
                                 final_dict keep = final_dict::counters) {
    token_feed feed = feed_of_array(tokens, token_count);
    return decompress_tokens<P>(feed, input_bits, params, lit_buf, lit_len, keep);
}

// Whether the decoder of this stream keeps prefix tables (bitlex-r4f only):
// when it learns inside literal runs, resets leave cycles long enough, and
// the literal bytes make up at least two fifths of the output. A fed stream
// is scanned from its start and restarted.
template <round_profile P>
bool decoder_keeps_tables(token_feed& feed, std::uint64_t input_bits, const codec_params<P>& params,
                          std::uint64_t lit_len);

}  // namespace bitlex

// The token decoder: a token stream turned back into the input bytes, with
// every token checked against corrupt input.
#pragma once

#include <cstdint>

#include "core/decode_status.hpp"
#include "core/dict.hpp"
#include "core/round_profile.hpp"
#include "core/token.hpp"
#include "tokens/token_feed.hpp"

namespace bitlex {

// What a decoder must be told besides the tokens (a container's header).
template <round_profile P>
struct stream_settings {
    std::int32_t width = 16;
    std::int32_t lmax = 128;
    std::int32_t comp = 1;
    std::int32_t reset = 0;
    std::int32_t lit_mode = 0;  // 1 when the stream contains escape pairs
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> learn = 0;
    [[no_unique_address]] round_field<(P.round >= 2), std::int32_t> learnlen = 0;
    [[no_unique_address]] round_field<(P.round >= 3), std::int32_t> stale = 0;
    [[no_unique_address]] round_field<(P.round >= 3), std::int32_t> stalewin = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::int32_t> stalemrun = 0;
    [[no_unique_address]] round_field<(P.round >= 4), std::uint64_t> stalemingap = 0;
};

// Rebuilds input_bits bits from the tokens of the feed (feed.total tokens).
// On success returns ok and hands out a new buffer (at least one byte
// allocated; the caller frees it) holding ceil(input_bits / 8) bytes, and,
// when dict_out is given, the final dictionary state (the caller releases it
// with dict_free). A stream is accepted only when it uses every token and
// every literal byte: tokens or literal bytes left over once the output is
// complete are trailing_data. Any other inconsistency is truncated (the
// tokens end before the output) or bad_token; nothing is handed out then.
// lit_buf may be null when lit_len is 0.
template <round_profile P>
decode_status decompress_tokens(token_feed& feed, std::uint64_t input_bits,
                                const stream_settings<P>& s, const std::uint8_t* lit_buf,
                                std::uint64_t lit_len, std::uint8_t** out, std::uint64_t* out_len,
                                dict_state<P>* dict_out = nullptr);

// The same for token_count tokens held in memory.
template <round_profile P>
decode_status decompress_tokens(const token* tokens, std::uint64_t token_count,
                                std::uint64_t input_bits, const stream_settings<P>& s,
                                const std::uint8_t* lit_buf, std::uint64_t lit_len,
                                std::uint8_t** out, std::uint64_t* out_len,
                                dict_state<P>* dict_out = nullptr) {
    token_feed feed = feed_of_array(tokens, token_count);
    return decompress_tokens<P>(feed, input_bits, s, lit_buf, lit_len, out, out_len, dict_out);
}

// Whether the decoder of this stream keeps prefix tables (bitlex-r4f only):
// when it learns inside literal runs, resets leave cycles long enough, and
// the literal bytes make up at least two fifths of the output. A fed stream
// is scanned from its start and restarted.
template <round_profile P>
bool decoder_keeps_tables(token_feed& feed, std::uint64_t input_bits, const stream_settings<P>& s,
                          std::uint64_t lit_len);

}  // namespace bitlex

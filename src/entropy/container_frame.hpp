// The frame shared by the Huffman and ANS containers: magic choice, header,
// histogram and entropy figure on the writer's side; frame checks and the
// hand-over to the token decoder on the reader's side.
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "core/decode_status.hpp"
#include "core/token.hpp"
#include "entropy/container_format.hpp"
#include "tokens/token_feed.hpp"

namespace bitlex {

// Header fields as read from a container.
struct frame_header {
    container_format::layout layout;
    std::uint64_t header_len;
    std::int32_t width;
    std::int32_t lmax;
    std::uint8_t flags;
    std::uint64_t input_bits;
    std::uint64_t token_count;
    std::uint64_t lit_len;
    std::uint32_t table_entries;  // distinct, or 65536 for a stored 0 with tokens
    std::int32_t stale;
    std::int32_t stalewin;
    std::int32_t stalemrun;
    std::uint64_t stalemingap;
};

// Counts each token value (65536 counts) and the number of used values.
void count_tokens(const token* tokens, std::uint64_t count, std::uint32_t* token_freq,
                  std::int32_t* distinct);

// Empirical order-0 entropy in bits per token; 0 without tokens.
double token_entropy(const std::uint32_t* token_freq, std::uint64_t count);

// Writes the header for the run's parameters: the magic of the layout that
// the parameters select, then every field as whole bytes. Returns its length.
template <round_profile P>
std::uint64_t write_frame_header(std::uint8_t* dst, char coder_letter,
                                 const codec_params<P>& params, std::uint64_t input_bits,
                                 std::uint64_t token_count, std::uint64_t lit_len,
                                 std::int32_t distinct);

// Frame checks of a reader: size, magic accepted by this round for this coder
// (bad_magic), width, lmax, whole input bytes, no more tokens than output
// bits, a nonzero stalewin in the staleness layouts, no learning asked of a
// first-round program (bad_header), the lit_len bound (truncated), no table
// without tokens (bad_table).
template <round_profile P>
decode_status read_frame_header(const std::uint8_t* data, std::uint64_t len, char coder_letter,
                                frame_header& h);

// Frame tail of a reader: the token decoder with the header's settings, the
// feed's tokens and the literal section; a meter, when given, is attached to
// the feed.
template <round_profile P>
decode_status finish_frame(const frame_header& h, const std::uint8_t* data, std::uint64_t len,
                           token_feed& tokens, std::uint8_t** out, std::uint64_t* out_len,
                           progress_meter* meter = nullptr);

inline constexpr std::uint64_t max_header_bytes = 40;

}  // namespace bitlex

// rANS over the 16-bit token alphabet: frequencies scaled to 2^20, a 32-bit
// state that starts at 0, byte-wise renormalisation with lower bound 2^23.
#pragma once

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"

namespace bitlex {

inline constexpr std::uint32_t ans_scale_bits = 20;
inline constexpr std::uint32_t ans_total = std::uint32_t{1} << ans_scale_bits;
inline constexpr std::uint32_t ans_lower_bound = std::uint32_t{1} << 23;
inline constexpr std::uint64_t ans_state_bytes = 4;  // the state at the stream's start

// Scales the counts of the values below span (summing to token_count > 0;
// the values from span on are unused) to frequencies of 1..2^20 for used
// values, 0 otherwise, summing to 2^20. token_freq and scaled: span entries.
void ans_scale_freqs(const std::uint32_t* token_freq, std::uint64_t token_count,
                     std::uint32_t* scaled, std::uint32_t span = token_alphabet);

// cum_freq[0] = 0, cum_freq[t + 1] = cum_freq[t] + scaled[t]; span + 1 entries.
void ans_cum_freq(const std::uint32_t* scaled, std::uint32_t* cum_freq,
                  std::uint32_t span = token_alphabet);

// Encodes the tokens backwards into scratch (scratch_len >= 3 * count + 16),
// filling it from its end. Returns the offset in scratch where the stream
// starts: the final state (4 bytes little-endian), then the renormalisation
// bytes in the order in which the decoder consumes them.
std::uint64_t ans_encode(const token* tokens, std::uint64_t count, const std::uint32_t* scaled,
                         const std::uint32_t* cum_freq, std::uint8_t* scratch,
                         std::uint64_t scratch_len);

// The same a piece at a time, last piece first, so that a writer can let go
// of the tokens it has coded: the state (0 at the start, not the lower
// bound, so the last tokens the decoder reads may leave it below 2^23 once
// the stream is exhausted) and the offset in scratch where the bytes
// written so far begin.
struct ans_encoder {
    std::uint32_t x;
    std::uint64_t pos;
};

inline ans_encoder ans_encode_start(std::uint64_t scratch_len) {
    return ans_encoder{0, scratch_len};
}

// Encodes tokens[0 .. count), which come before every token encoded so far,
// in front of the bytes written so far (room for 3 bytes a token and the
// state must be left).
void ans_encode_some(ans_encoder& e, const token* tokens, std::uint64_t count,
                     const std::uint32_t* scaled, const std::uint32_t* cum_freq,
                     std::uint8_t* scratch);

// Writes the final state in front of the stream; returns the offset in
// scratch where the stream starts.
std::uint64_t ans_encode_end(ans_encoder& e, std::uint8_t* scratch);

// A used value's frequency and the start of its slots, side by side, so
// that a decoding step finds both in one cache line.
struct ans_sym {
    std::uint32_t freq;
    std::uint32_t cum;
};

// The decoder finds the owner of a slot without a table of all 2^20 slots,
// whose 2 MiB cost a cache miss on almost every token: the used values in value order get
// ranks 0..distinct-1, and each bucket of ans_bucket_slots consecutive slots
// records the rank owning its first slot. A slot's owner is that rank or one
// of the next few: the ranks' cum values are walked up from it. A bucket
// holds at most ans_bucket_slots owners, which bounds the walk. syms ends
// with an entry {0, 2^20} past the last rank, which no slot reaches. The
// tables take at most 704 KiB: syms 65537 x 8 bytes, values 65536 x 2,
// buckets 32768 x 2; a reader sizes syms and values by the values its
// table uses.
inline constexpr std::uint32_t ans_bucket_bits = 5;
inline constexpr std::uint32_t ans_bucket_slots = std::uint32_t{1} << ans_bucket_bits;
inline constexpr std::uint32_t ans_buckets = ans_total >> ans_bucket_bits;

// Entries of syms for `distinct` used values.
constexpr std::uint64_t ans_syms_len(std::uint64_t distinct) {
    return distinct + 1;
}

// Fills the decoder's tables from frequencies that sum to exactly 2^20:
// syms[r] and values[r] for the used value of rank r, then ans_finish_ranks.
// syms has room for ans_syms_len(65536) entries, values for 65536, buckets
// for ans_buckets.
void ans_build_ranks(const std::uint32_t* scaled, const std::uint32_t* cum_freq, ans_sym* syms,
                     token* values, std::uint16_t* buckets);

// Completes rank tables whose syms[0..distinct-1] hold the used values'
// frequencies and slot starts in value order (distinct >= 1, the starts
// ascending from 0, the last frequency ending at 2^20): the end entry
// syms[distinct] and buckets[b] = the rank owning slot b * ans_bucket_slots.
void ans_finish_ranks(ans_sym* syms, std::uint32_t distinct, std::uint16_t* buckets);

// The rank owning `slot` (below 2^20) in tables made by ans_build_ranks.
inline std::uint32_t ans_rank_of_slot(const ans_sym* syms, const std::uint16_t* buckets,
                                      std::uint32_t slot) {
    std::uint32_t k = buckets[slot >> ans_bucket_bits];
    while (syms[k + 1].cum <= slot) ++k;
    return k;
}

// A decoder's place in a stream: the state, the offset of the next byte, and
// whether a byte was ever taken into the state 0. An encoder emits bytes
// only from a state of at least 2^11, which leaves a nonzero state behind,
// so the decoder of a stream that a writer made never refills at 0; a stream
// that makes it do so carries bytes no writer wrote (zero bytes taken in at 0
// would vanish without changing the state).
struct ans_reader {
    std::uint32_t x;
    std::uint64_t pos;
    bool zero_refill = false;
};

// Starts decoding a stream of stream_len >= ans_state_bytes bytes: the state
// is its first ans_state_bytes bytes, little-endian.
ans_reader ans_decode_start(const std::uint8_t* stream, std::uint64_t stream_len);

// Decodes the next `count` tokens. Refilling stops at the stream end; a short
// or long stream is not detected here, only noted in zero_refill when it
// makes the decoder refill at the state 0.
void ans_decode_some(ans_reader& r, const std::uint8_t* stream, std::uint64_t stream_len,
                     std::uint64_t count, const ans_sym* syms, const token* values,
                     const std::uint16_t* buckets, token* tokens);

// What the decoder can take from a stream, whatever its bytes.
//
// Once the stream is used up the state only falls (a step takes
// q * (2^20 - f) + b off it, q = x / 2^20, f and b the slot owner's), and a
// state below the lowest used value's frequency `f_low` stays as it is for
// good, decoding that value at no cost: the decoder is then caught. Before
// that, with log2(x + 1) as the bits the state holds (at most 32 at the
// start, 8 more for each byte taken in, never below 0), a step from a state
// of at least 2^23 (q >= 8) takes at least
//   lambda = max(log2(2^20 / f_max) - log2(9 / 8),
//                -log2(1 - 8 / 9 * (1 - f_max / 2^20)))
// bits off it (f_max the largest frequency; the second form holds where the
// first vanishes, as f_max nears 2^20), a step from [2^20, 2^23) after the
// end, lambda2 (the same with q >= 1: 1 and 1 / 2 in place of 9 / 8 and
// 8 / 9), of which there are at most 1 + 3 / lambda2, and a state below 2^20
// after the end falls by at least f_low a step below f_max after its first
// step there. So the decoder takes at most
//   (32 + 8 * (stream_len - 4)) / lambda + 3 / lambda2 + f_max / f_low + 4
// tokens before it is caught: a writer's stream costs its tokens at least
// this much, except those of the lowest value at state 0 at its end (the
// writer starts from 0, where that value costs nothing). With one used value
// (f_max = 2^20) the state never changes and every token is that value: the
// bound is 0. Rounded up, with a margin for the floating point, saturated.
std::uint64_t ans_token_bound(std::uint64_t stream_len, std::uint32_t f_max, std::uint32_t f_low);

// Whether a decoder's state can no longer change: the stream used up and
// the state below f_low, or, with one used value, a state of at least 2^23
// (which takes no byte in) or a stream used up. Every later token is then
// the lowest used value.
inline bool ans_caught(const ans_reader& r, std::uint64_t stream_len, std::uint32_t f_low) {
    const bool used_up = r.pos == stream_len;
    if (f_low == ans_total) return used_up || r.x >= ans_lower_bound;
    return used_up && r.x < f_low;
}

// Decodes `count` tokens from the start of a stream (stream_len >= 4).
inline void ans_decode(const std::uint8_t* stream, std::uint64_t stream_len, std::uint64_t count,
                       const std::uint32_t* scaled, const std::uint32_t* cum_freq, token* tokens) {
    owned_array<ans_sym> syms(alloc_array<ans_sym>(ans_syms_len(token_alphabet)));
    owned_array<token> values(alloc_array<token>(token_alphabet));
    owned_array<std::uint16_t> buckets(alloc_array<std::uint16_t>(ans_buckets));
    ans_build_ranks(scaled, cum_freq, syms.get(), values.get(), buckets.get());
    ans_reader r = ans_decode_start(stream, stream_len);
    ans_decode_some(r, stream, stream_len, count, syms.get(), values.get(), buckets.get(), tokens);
}

}  // namespace bitlex

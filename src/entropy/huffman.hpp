// Length-limited canonical Huffman code over the 16-bit token alphabet.
//
// Every table is indexed by token value and sized for all 65536 values.
// Lengths are built by repeated merging with a fixed tie-break, limited to 16
// bits, and turned into canonical codes; writer and reader call
// huff_canonical on the same lengths and so hold the same code.
#pragma once

#include <cstdint>

#include "bitlex/decode_status.hpp"
#include "bitlex/token.hpp"
#include "core/work_pool.hpp"

namespace bitlex {

inline constexpr int huff_max_len = 16;

// Code lengths (0 for unused values, else 1..16) from the counts of the
// token values below span (those from span on are unused; token_freq and
// code_len have span entries); also stores the number of used values in
// *distinct.
void huff_code_lengths(const std::uint32_t* token_freq, std::uint8_t* code_len,
                       std::int32_t* distinct, std::uint32_t span = token_alphabet);

// Canonical codes and decoder tables from the code lengths (each 0..16) of
// the values below span. code_len, codes: span entries; len_count,
// first_code, first_index: 17 entries each; sorted_tokens: one entry per
// used value (room for at least one).
void huff_canonical(const std::uint8_t* code_len, std::int32_t* codes, std::uint32_t* len_count,
                    std::uint32_t* first_code, std::uint32_t* first_index,
                    std::int32_t* sorted_tokens, std::uint32_t span = token_alphabet);

// The same tables without the codes (a reader's), from the n used values in
// ascending order and their lengths (1..16): O(n), not a sweep of the
// alphabet. sorted_tokens has room for n entries.
void huff_canonical_of_used(const token* values, const std::uint8_t* lens, std::uint32_t n,
                            std::uint32_t* len_count, std::uint32_t* first_code,
                            std::uint32_t* first_index, std::int32_t* sorted_tokens);

// The tables of a reader. The length of the next code depends on the next
// 16 bits alone and grows with their value (see huffman.cpp), so a small
// table indexed by the next len_index_bits bits gives it: the one load on
// the chain from a token to the next, from the first-level cache. The token
// itself is then found off that chain, by its rank among the codes of its
// length.
inline constexpr int len_index_bits = 12;

struct huff_decode_tables {
    // By the next len_index_bits bits: the code length (1..16), 0 for no
    // code, or len_mixed | the shortest length when the 16-bit values under
    // this index have codes of several lengths.
    std::uint8_t len_of[std::size_t{1} << len_index_bits] = {};
    // limit[L]: the first 16-bit value past the codes of at most L bits
    // (non-decreasing in L; values from limit[16] on have no code).
    std::uint32_t limit[huff_max_len + 1] = {};
    // base[L] + (the code's L-bit value): the token's index in `symbols`
    // (modulo 2^32).
    std::uint32_t base[huff_max_len + 1] = {};
    token* symbols = nullptr;  // the used values by (length, value)
};
inline constexpr std::uint8_t len_mixed = 0x80;

// A payload being decoded a piece at a time: where the next code starts
// (`in`, and the bits of the buffer), how many tokens were asked for, and
// the reason of the first failure (ok while there is none).
struct huff_reader {
    huff_decode_tables tables;
    const std::uint8_t* payload = nullptr;
    std::uint64_t payload_len = 0;
    std::uint64_t count = 0;  // tokens in the stream
    const std::uint8_t* in = nullptr;
    std::uint64_t bitbuf = 0;
    unsigned bitcount = 0;
    std::uint64_t decoded = 0;  // tokens asked for so far
    decode_status failure = decode_status::ok;
};

// Builds the tables of huff_canonical's code for a stream of `count` tokens.
// Refuses a stream of tokens without any code (truncated or bad_payload, as
// its first token would fail). The caller frees the reader with
// huff_reader_free, also after a refusal.
decode_status huff_reader_start(huff_reader& r, const std::uint32_t* len_count,
                                const std::uint32_t* first_code, const std::uint32_t* first_index,
                                const std::int32_t* sorted_tokens, const std::uint8_t* payload,
                                std::uint64_t payload_len, std::uint64_t count);
// Back to the first token.
void huff_reader_restart(huff_reader& r);
void huff_reader_free(huff_reader& r);

// Decodes the next `count` tokens (the caller asks for no more than the
// stream holds). Returns false, with the tokens zeroed and the reason in
// r.failure, when one of them fails as huff_decode_tokens would; every
// later call then fails too.
bool huff_decode_some(huff_reader& r, token* tokens, std::uint64_t count);

// Payload bits taken by the tokens decoded so far.
std::uint64_t huff_bits_used(const huff_reader& r);

// huff_decode_some with the payload split among the threads of a pool: the
// same tokens, the same verdict and the same bits used afterwards. Each
// thread decodes its own stretch of the payload from a bit where no code
// need begin; a stretch's tokens join the stream from the first bit where
// a code of the true stream and one of the stretch begin together (a
// canonical code resynchronises within a few tokens). What the stretches
// do not give (a token that fails, the payload's end) is decoded on one
// thread as huff_decode_some would. Few tokens, or one thread: that call.
bool huff_decode_some_parallel(huff_reader& r, token* tokens, std::uint64_t count, work_pool* pool);

// Decodes `count` tokens from a payload of `payload_len` bytes with the tables
// of huff_canonical and stores how many payload bits they took. Returns ok;
// truncated when a token needs a bit past the payload; bad_payload when 16
// bits match no code. The result and
// the failures are exactly those of decoding one bit at a time; a lookup
// table only makes it faster. What follows the last token is the caller's
// to judge.
decode_status huff_decode_tokens(const std::uint32_t* len_count, const std::uint32_t* first_code,
                                 const std::uint32_t* first_index,
                                 const std::int32_t* sorted_tokens, const std::uint8_t* payload,
                                 std::uint64_t payload_len, token* tokens, std::uint64_t count,
                                 std::uint64_t* bits_used);

}  // namespace bitlex

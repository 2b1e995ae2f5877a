// Length-limited canonical Huffman code over the 16-bit token alphabet.
//
// Every table is indexed by token value and sized for all 65536 values.
// Lengths are built by repeated merging with a fixed tie-break, limited to 16
// bits, and turned into canonical codes; writer and reader call
// huff_canonical on the same lengths and so hold the same code.
#pragma once

#include <cstdint>

#include "core/decode_status.hpp"
#include "core/token.hpp"

namespace bitlex {

inline constexpr int huff_max_len = 16;

// Code lengths (0 for unused values, else 1..16) from the counts of the 65536
// token values; also stores the number of used values in *distinct.
void huff_code_lengths(const std::uint32_t* token_freq, std::uint8_t* code_len,
                       std::int32_t* distinct);

// Canonical codes and decoder tables from code lengths (each 0..16).
// codes: 65536 entries; len_count, first_code, first_index: 17 entries each;
// sorted_tokens: one entry per used value (room for at least one).
void huff_canonical(const std::uint8_t* code_len, std::int32_t* codes, std::uint32_t* len_count,
                    std::uint32_t* first_code, std::uint32_t* first_index,
                    std::int32_t* sorted_tokens);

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

// Output assembly for the decoders: bit strings appended to a byte buffer a
// 64-bit word at a time.
//
//   out     the output buffer, zero-filled, with `output_slack` bytes past
//           the last byte of output that the wide writes may touch (they
//           only ever write zero bits there)
//   bitpos  bits written so far; every bit from bitpos on is still zero
//
// A string of len bits goes out as ceil(len / 64) words, each shifted to the
// bit position and OR-ed into place (`or_word_shifted`): exact because the
// string's bits past len are zero and so is the output past bitpos. The
// caller checks before each write that the bits fit the output.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/bits.hpp"

namespace bitlex {

// Bytes a decoder allocates past its output for the wide writes: a write at
// bit position q of len bits touches bytes up to q / 8 + 8 * ceil(len / 64)
// + 8, less than (q + len) / 8 + 16.
inline constexpr std::uint64_t output_slack = 16;

struct bit_output {
    std::uint8_t* out;
    std::uint64_t bitpos;
};

// Appends the first len bits of bits (MSB first). The bits past len must be
// zero as far as the last word read: 8 * ceil(len / 64) bytes are read.
inline void bo_put(bit_output& o, const std::uint8_t* bits, std::uint32_t len) {
    std::uint8_t* dst = o.out + (o.bitpos >> 3);
    const unsigned r = o.bitpos & 7;
    const std::uint32_t words = (len + 63) >> 6;
    assert((dst[0] & (0xFFu >> r)) == 0);
    assert(len % 64 == 0 || (load_be64(bits + 8 * (words - 1)) << (len % 64)) == 0);
    for (std::uint32_t k = 0; k < words; ++k)
        or_word_shifted(dst + 8 * k, r, load_be64(bits + 8 * k));
    o.bitpos += len;
}

// Appends n whole bytes starting at any bit position; reads no byte of src
// past n.
inline void bo_put_bytes(bit_output& o, const std::uint8_t* src, std::uint64_t n) {
    std::uint8_t* dst = o.out + (o.bitpos >> 3);
    const unsigned r = o.bitpos & 7;
    assert((dst[0] & (0xFFu >> r)) == 0);
    o.bitpos += 8 * n;
    if (r == 0) {
        std::memcpy(dst, src, n);
        return;
    }
    for (; n >= 8; n -= 8, src += 8, dst += 8) or_word_shifted(dst, r, load_be64(src));
    if (n == 0) return;
    std::uint8_t last[8] = {};
    std::memcpy(last, src, n);
    or_word_shifted(dst, r, load_be64(last));
}

// Returns the output's length in bytes (a last partial byte is zero-padded).
inline std::uint64_t bo_finish(const bit_output& o) {
    return (o.bitpos >> 3) + ((o.bitpos & 7) != 0);
}

}  // namespace bitlex

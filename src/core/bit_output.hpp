// Output assembly for the decoders: bit strings appended to a byte buffer a
// 64-bit word at a time, without reading the buffer back.
//
//   out     the output buffer, with `output_slack` bytes past the last byte
//           of output that the word stores may touch (they only ever write
//           zero bits there)
//   bitpos  bits written so far
//   acc     the output word that bitpos lies in (the 8 bytes at
//           out + 8 * (bitpos / 64), first byte most significant): its
//           first bitpos % 64 bits are written, the rest are zero
//
// A string of len bits goes in as ceil(len / 64) words: each is shifted
// into place and OR-ed into `acc`, and the word is stored, with the bits
// that spill over stored as the next word; a word once complete leaves the
// register. So every bit written is in the buffer after each call, every bit
// after bitpos up to the end of the next word is zero, and no store is ever
// read back: the words stored by one string are not on the path of the next
// (a load of the buffer would wait for the stores of the string before it).
// A string's bits past len must be zero. The caller checks before each write
// that the bits fit the output.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/bits.hpp"

namespace bitlex {

// Bytes a decoder allocates past its output for the word stores: a write
// that ends at bit position q touches bytes up to 8 * (q / 64) + 16, at most
// q / 8 + 16.
inline constexpr std::uint64_t output_slack = 16;

struct bit_output {
    std::uint8_t* out;
    std::uint64_t bitpos;
    std::uint64_t acc = 0;
};

// Appends the first l bits (1..64) of w, which are its top bits; the bits of
// w below them must be zero.
inline void bo_put_word(bit_output& o, std::uint64_t w, std::uint32_t l) {
    assert(l >= 1 && l <= 64 && (l == 64 || (w << l) == 0));
    const unsigned nb = o.bitpos & 63;
    std::uint8_t* p = o.out + ((o.bitpos >> 6) << 3);
    const std::uint64_t v = o.acc | (w >> nb);
    const std::uint64_t spill = (w << 1) << (63 - nb);  // 0 when nb is 0
    store_be64(p, v);
    store_be64(p + 8, spill);
    o.acc = nb + l >= 64 ? spill : v;
    o.bitpos += l;
}

// Appends the first len bits of bits (MSB first). The bits past len must be
// zero as far as the last word read: 8 * ceil(len / 64) bytes are read.
inline void bo_put(bit_output& o, const std::uint8_t* bits, std::uint32_t len) {
    assert(len >= 1);
    assert(len % 64 == 0 || (load_be64(bits + 8 * ((len - 1) / 64)) << (len % 64)) == 0);
    while (len > 64) {
        bo_put_word(o, load_be64(bits), 64);
        bits += 8;
        len -= 64;
    }
    bo_put_word(o, load_be64(bits), len);
}

// Appends n whole bytes starting at any bit position; reads no byte of src
// past n.
inline void bo_put_bytes(bit_output& o, const std::uint8_t* src, std::uint64_t n) {
    for (; n >= 8; n -= 8, src += 8) bo_put_word(o, load_be64(src), 64);
    if (n == 0) return;
    std::uint8_t last[8] = {};
    std::memcpy(last, src, n);
    bo_put_word(o, load_be64(last), static_cast<std::uint32_t>(8 * n));
}

// Returns the output's length in bytes (a last partial byte is zero-padded).
inline std::uint64_t bo_finish(const bit_output& o) {
    return (o.bitpos >> 3) + ((o.bitpos & 7) != 0);
}

}  // namespace bitlex

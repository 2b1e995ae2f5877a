// Bit-string helpers shared by every coder, and the little-endian numbers of
// the container headers.
//
// A byte string is a bit string read most significant bit first: bit i is
// bit 7 - (i mod 8) of byte i / 8. Bit positions are unsigned 64-bit.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

namespace bitlex {

inline unsigned bit_at(const std::uint8_t* data, std::uint64_t i) {
    return (data[i >> 3] >> (7 - (i & 7))) & 1u;
}

// Writes the first src_bits bits of src into dst right after its first
// dst_bits bits. The bytes of dst after dst_bits must be zero, the bits of
// src after src_bits must be zero, and dst must have room for byte
// dst_bits / 8 + ceil(src_bits / 8): one past the last byte the result needs.
inline void bits_append(std::uint8_t* dst, std::uint64_t dst_bits, const std::uint8_t* src,
                        std::uint64_t src_bits) {
    std::uint64_t n = (src_bits + 7) / 8;
    if (n == 0) return;
    std::uint64_t p = dst_bits / 8;
    unsigned r = dst_bits % 8;
    // The bits after each string are zero: those of the byte it ends in.
    assert((dst[p] & (0xFFu >> r)) == 0);
    assert(src_bits % 8 == 0 || (src[n - 1] & (0xFFu >> (src_bits % 8))) == 0);
    if (r == 0) {
        for (std::uint64_t k = 0; k < n; ++k) dst[p + k] |= src[k];
        return;
    }
    for (std::uint64_t k = 0; k < n; ++k, ++p) {
        dst[p] |= static_cast<std::uint8_t>(src[k] >> r);
        dst[p + 1] |= static_cast<std::uint8_t>(src[k] << (8 - r));
    }
}

// The n-byte little-endian number at p (n at most 8).
inline std::uint64_t load_le(const std::uint8_t* p, int n) {
    assert(n >= 0 && n <= 8);
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Writes the low n bytes of v to dst, least significant first (n at most 8).
inline void store_le(std::uint8_t* dst, std::uint64_t v, int n) {
    assert(n >= 0 && n <= 8);
    for (int i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Code width rule: with var off every code takes `width` bits; with var on the
// k-th code of a run (from 0, never restarted) takes the smallest b >= 1 with
// 2^b >= k + 2, at most `width`.
inline int code_width(std::uint64_t k, int width, int var) {
    if (!var) return width;
    // 2^b >= k + 2 exactly when b >= bit_width(k + 1), which is at least 1.
    int b = static_cast<int>(std::bit_width(k + 1));
    return b < width ? b : width;
}

}  // namespace bitlex

// Bit-string helpers shared by every coder, and the little-endian numbers of
// the container headers.
//
// A byte string is a bit string read most significant bit first: bit i is
// bit 7 - (i mod 8) of byte i / 8. Bit positions are unsigned 64-bit.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace bitlex {

// Eight bytes read as one word, the first byte most significant.
inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Stores a word as eight bytes, the most significant first.
inline void store_be64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// ORs the bits of `w` into the 128 bits that start at byte p, shifted right
// by r (0..7) bits: the first eight bytes are read and rewritten, the next
// eight are overwritten with the bits that spill over. So a caller writing
// consecutive words keeps the bits it wrote before at p, and must have
// nothing but zero bits (or nothing yet) from byte p + 8 on.
inline void or_word_shifted(std::uint8_t* p, unsigned r, std::uint64_t w) {
    store_be64(p, load_be64(p) | (w >> r));
    store_be64(p + 8, (w << (63 - r)) << 1);
}

inline unsigned bit_at(const std::uint8_t* data, std::uint64_t i) {
    return (data[i >> 3] >> (7 - (i & 7))) & 1u;
}

// Appends the first src_bits bits of src to the dst_bits bits of dst, a word
// at a time. The bits of src past src_bits must be zero up to its last word
// read (8 * ceil(src_bits / 64) bytes are read), and so must every bit of
// dst from dst_bits on; bytes up to dst_bits / 8 + 8 * ceil(src_bits / 64)
// + 8 are written.
inline void bits_append_words(std::uint8_t* dst, std::uint64_t dst_bits, const std::uint8_t* src,
                              std::uint64_t src_bits) {
    std::uint8_t* p = dst + dst_bits / 8;
    const unsigned r = dst_bits % 8;
    const std::uint64_t words = (src_bits + 63) / 64;
    for (std::uint64_t k = 0; k < words; ++k) or_word_shifted(p + 8 * k, r, load_be64(src + 8 * k));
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

// The widths of the codes from, from + 1, ..., to - 1 of a run, summed.
inline std::uint64_t code_width_sum(std::uint64_t from, std::uint64_t to, int width, int var) {
    if (to <= from) return 0;
    if (!var) return (to - from) * static_cast<std::uint64_t>(width);
    std::uint64_t sum = 0;
    // Codes k with bit_width(k + 1) = b: k from 2^(b-1) - 1 up to 2^b - 2.
    for (int b = 1; b <= 64 && from < to; ++b) {
        const std::uint64_t last = b == 64 ? UINT64_MAX : (std::uint64_t{1} << b) - 2;
        if (from > last) continue;
        const std::uint64_t end = to - 1 < last ? to - 1 : last;
        sum += (end - from + 1) * static_cast<std::uint64_t>(b < width ? b : width);
        from = end + 1;
    }
    return sum;
}

}  // namespace bitlex

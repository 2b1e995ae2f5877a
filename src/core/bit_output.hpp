// Output assembly for the decoders: bit strings appended to a byte buffer.
//
//   out    the output buffer, zero-filled, sized by the caller for every bit
//          that will be written (checked by the caller before each write)
//   pos    bytes completed so far
//   acc    pending bits, right-aligned, fewer than 8 between calls
//   nbits  number of pending bits
//
// When nothing is pending the whole bytes of a string are copied directly;
// otherwise they are shifted through the accumulator. The last 1..7 bits of a
// string always go through the accumulator.
#pragma once

#include <cstdint>
#include <cstring>

namespace bitlex {

struct bit_output {
    std::uint8_t* out;
    std::uint64_t pos;
    std::uint64_t acc;
    int nbits;
};

// Appends the first len bits of bits (MSB first; bits past len are zero).
inline void bo_put(bit_output& o, const std::uint8_t* bits, std::uint32_t len) {
    std::uint32_t whole = len >> 3;
    unsigned rem = len & 7;
    if (o.nbits == 0) {
        std::memcpy(o.out + o.pos, bits, whole);
        o.pos += whole;
    } else {
        unsigned r = static_cast<unsigned>(o.nbits);
        std::uint8_t* dst = o.out + o.pos;
        std::uint64_t acc = o.acc;
        for (std::uint32_t k = 0; k < whole; ++k) {
            acc = (acc << 8) | bits[k];
            dst[k] = static_cast<std::uint8_t>(acc >> r);
        }
        o.acc = acc & ((1u << r) - 1);
        o.pos += whole;
    }
    if (rem) {
        o.acc = (o.acc << rem) | (static_cast<unsigned>(bits[whole]) >> (8 - rem));
        o.nbits += static_cast<int>(rem);
        if (o.nbits >= 8) {
            o.nbits -= 8;
            o.out[o.pos++] = static_cast<std::uint8_t>(o.acc >> o.nbits);
            o.acc &= (1u << o.nbits) - 1;
        }
    }
}

// Appends n whole bytes starting at any bit position.
inline void bo_put_bytes(bit_output& o, const std::uint8_t* src, std::uint64_t n) {
    while (n > 0) {
        std::uint32_t chunk = n > 65536 ? 65536 : static_cast<std::uint32_t>(n);
        bo_put(o, src, chunk * 8);
        src += chunk;
        n -= chunk;
    }
}

// Writes pending bits as one last byte, left-aligned; returns the byte count.
inline std::uint64_t bo_finish(bit_output& o) {
    if (o.nbits > 0) {
        o.out[o.pos++] = static_cast<std::uint8_t>(o.acc << (8 - o.nbits));
        o.acc = 0;
        o.nbits = 0;
    }
    return o.pos;
}

}  // namespace bitlex

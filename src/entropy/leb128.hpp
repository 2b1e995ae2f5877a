// Unsigned LEB128 numbers of the entropy tables: 7-bit groups, least
// significant first, bit 7 set on every byte but the last. Readers accept at
// most 5 bytes.
#pragma once

#include <cstdint>

#include "bitlex/decode_status.hpp"

namespace bitlex {

inline constexpr int leb128_max_bytes = 5;

// Writes v into dst (room for 5 bytes); returns the byte count.
inline int leb128_write(std::uint32_t v, std::uint8_t* dst) {
    int n = 0;
    while (v >= 0x80) {
        dst[n++] = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    dst[n++] = static_cast<std::uint8_t>(v);
    return n;
}

// Reads one number from data[*pos .. len): ok; truncated when a byte is
// missing; bad_table when a fifth byte has bit 7 set. The value of five full
// groups is kept in 64 bits.
inline decode_status leb128_read(const std::uint8_t* data, std::uint64_t len, std::uint64_t* pos,
                                 std::uint64_t* value) {
    std::uint64_t v = 0;
    std::uint64_t p = *pos;
    for (int i = 0; i < leb128_max_bytes; ++i) {
        if (p >= len) return refuse(decode_status::truncated);
        std::uint8_t b = data[p++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            *pos = p;
            *value = v;
            return decode_status::ok;
        }
    }
    return refuse(decode_status::bad_table);
}

}  // namespace bitlex

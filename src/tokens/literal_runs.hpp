// Literal-run escapes, encoder side: the scan that decides a run and the copy
// of its bits into the literal side buffer.
//
// A run is considered at a step whose longest match is shorter than `lit`
// bits once the dictionary has at least 1024 codes in use. The scan looks at
// candidate positions 8 bits apart from the step's start, each with a longest
// match over the rest of the input, and extends the run while the match stays
// below `lit`, up to the cap. A run of n bytes carries the input bits
// [pos, pos + 8n) as n bytes, packed MSB first, whatever the alignment of pos.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "core/dict.hpp"
#include "tokens/match.hpp"

namespace bitlex {

inline constexpr std::uint32_t literal_min_dict = 1024;
inline constexpr std::uint32_t literal_max_run = 255;

struct literal_settings {
    std::int32_t lit;     // threshold in bits (> 0)
    std::int32_t minrun;  // shortest run taken, in bytes
    std::int32_t cap;     // longest run, in bytes (1..255)
};

// Length in bytes of the run that starts at pos, whose own match is m bits
// (m < lit), with at least 8 bits of input from pos. At least 1.
template <round_profile P>
std::uint32_t literal_run_scan(const dict_state<P>& d, const std::uint8_t* data,
                               std::uint64_t nbits, std::uint64_t pos, std::int32_t m,
                               const literal_settings& s) {
    assert(s.lit > 0 && m < s.lit);
    assert(s.cap >= 1 && static_cast<std::uint32_t>(s.cap) <= literal_max_run);
    assert(pos <= nbits && nbits - pos >= 8);
    std::uint32_t n = 0;
    for (std::uint64_t k = 0;; ++k) {
        std::uint64_t p = pos + 8 * k;
        if (nbits - p < 8) break;
        std::int32_t mk = m;
        if (k > 0) {
            std::int32_t ck;
            dict_match(d, data, nbits, p, ck, mk);
        }
        if (mk >= s.lit) break;
        n = static_cast<std::uint32_t>(k + 1);
        if (n >= static_cast<std::uint32_t>(s.cap)) break;
    }
    return n;
}

// Copies the n bytes formed by the bits [pos, pos + 8n) of data to dst.
inline void copy_run_bytes(std::uint8_t* dst, const std::uint8_t* data, std::uint64_t pos,
                           std::uint32_t n) {
    const std::uint8_t* src = data + (pos >> 3);
    unsigned r = pos & 7;
    if (r == 0) {
        std::memcpy(dst, src, n);
        return;
    }
    for (std::uint32_t j = 0; j < n; ++j)
        dst[j] = static_cast<std::uint8_t>((src[j] << r) | (src[j + 1] >> (8 - r)));
}

}  // namespace bitlex

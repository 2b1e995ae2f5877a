// Literal-run escapes: on the encoder's side the scan that decides a run and
// the copy of its bits into the literal side buffer; on the decoder's side
// the tally of a stream's literal bytes that decides whether bitlex-r4f
// keeps prefix tables.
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

#include "bitlex/limits.hpp"
#include "core/dict.hpp"
#include "core/dict_match.hpp"

namespace bitlex {

inline constexpr std::uint32_t literal_min_dict = 1024;

struct literal_settings {
    std::int32_t lit;     // threshold in bits (> 0)
    std::int32_t minrun;  // shortest run taken, in bytes
    std::int32_t cap;     // longest run, in bytes (1..255)
};

// Length in bytes of the run that starts at pos, whose own match is m bits
// (m < lit), with at least 8 bits of input from pos. At least 1.
template <round_profile P>
std::uint32_t literal_run_scan(const dict_state<P>& d, const std::uint8_t* data,
                               std::uint64_t nbits, std::uint64_t pos,
                               [[maybe_unused]] std::int32_t m, const literal_settings& s) {
    assert(s.lit > 0 && m < s.lit);
    assert(s.cap >= 1 && static_cast<std::uint32_t>(s.cap) <= literal_max_run);
    assert(pos <= nbits && nbits - pos >= 8);
    // The first byte is taken (its own match is below the threshold); each
    // further byte while the match there stays below it too.
    std::uint32_t n = 1;
    for (std::uint64_t p = pos + 8; n < static_cast<std::uint32_t>(s.cap) && nbits - p >= 8;
         p += 8, ++n)
        if (dict_match(d, data, p, nbits).len >= s.lit) break;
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

// Whether a decoder that learns inside literal runs should keep tables: the
// literal bytes L of the stream (the length tokens after the escapes, a 2 in
// code position starting a pair) make up at least two fifths of the output,
// 5 L >= 2 out_bytes, and the output is not empty. The stream may be tallied
// in pieces; an escape that ends one piece takes its length from the next.
struct literal_tally {
    std::uint64_t need;  // 5 L >= 2 B exactly when L >= ceil(2 B / 5)
    std::uint64_t lit = 0;
    bool length_next = false;
};

inline literal_tally literal_tally_start(std::uint64_t out_bytes) {
    return literal_tally{(2 * out_bytes + 4) / 5};
}

// Adds n more tokens; true as soon as L reaches the need (then stop).
inline bool literal_tally_add(literal_tally& t, const token* tokens, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        if (t.length_next) {
            t.length_next = false;
            t.lit += tokens[i];
            if (t.lit >= t.need) return true;
        } else if (tokens[i] == escape_code) {
            t.length_next = true;
        }
    }
    return false;
}

inline bool decoder_tables_wanted(const token* tokens, std::uint64_t token_count,
                                  std::uint64_t out_bytes) {
    if (out_bytes == 0) return false;
    literal_tally t = literal_tally_start(out_bytes);
    return literal_tally_add(t, tokens, token_count);
}

}  // namespace bitlex

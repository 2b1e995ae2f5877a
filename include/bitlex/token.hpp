// The token: one unsigned 16-bit symbol of the token stream. A stream is a
// sequence of code tokens and, with literal escapes, escape pairs (the
// escape code 2 followed by a run length 1..255).
#pragma once

#include <cstdint>

namespace bitlex {

using token = std::uint16_t;

inline constexpr std::uint32_t token_alphabet = 65536;

// The code of the escape entry: with literal escapes the dictionary reserves
// it, and in the stream it starts an escape pair.
inline constexpr std::int32_t escape_code = 2;

}  // namespace bitlex

// The limits of the coding parameters that the dictionary, the token stream
// and the containers are built around. The option table takes its ranges
// from here, and the readers check a header's fields against the same
// numbers, so each limit is written once.
#pragma once

#include <cstdint>

namespace bitlex {

// Code width W: a dictionary holds at most 2^W codes, and a code must fit a
// 16-bit token.
inline constexpr std::int32_t min_code_width = 1;
inline constexpr std::int32_t max_code_width = 16;

// The longest dictionary entry there can be, in bits (lmax is 1 to this).
inline constexpr std::int32_t max_entry_bits = 1024;

// The longest literal run, in bytes: the length token of an escape pair.
inline constexpr std::uint32_t literal_max_run = 255;

// The longest trailing window of the staleness gate, in observations.
inline constexpr std::int32_t stalewin_max = 8192;

// The largest block of a trace row (--trace-block), in input bytes.
inline constexpr std::int32_t max_trace_block = std::int32_t{1} << 30;

// The most threads a run may be asked for (-T); 0 asks for every processor.
inline constexpr std::int32_t max_threads = 1024;

}  // namespace bitlex

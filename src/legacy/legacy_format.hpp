// Layout of the legacy container (all multi-byte fields little-endian):
//
//   offset  size  field
//   0       4     magic "BLXD"
//   4       1     width W (the option table's range)
//   5       1     flags: bit 0 comp, bit 1 var, bit 2 reset (others ignored)
//   6       2     lmax (the option table's range)
//   8       8     nbits: input length in bits
//   16      rest  the codes, each in its width, MSB first, zero-padded
#pragma once

#include <cstdint>

namespace bitlex::legacy_format {

inline constexpr std::uint8_t magic[4] = {'B', 'L', 'X', 'D'};
inline constexpr std::uint64_t header_bytes = 16;

inline constexpr std::uint64_t off_width = 4;
inline constexpr std::uint64_t off_flags = 5;
inline constexpr std::uint64_t off_lmax = 6;
inline constexpr std::uint64_t off_nbits = 8;
inline constexpr int lmax_bytes = 2;
inline constexpr int nbits_bytes = 8;

inline constexpr std::uint8_t flag_comp = 1;
inline constexpr std::uint8_t flag_var = 2;
inline constexpr std::uint8_t flag_reset = 4;

// The flags byte of the coding settings.
constexpr std::uint8_t header_flags(bool comp, bool var, bool reset) {
    return static_cast<std::uint8_t>((comp ? flag_comp : 0) | (var ? flag_var : 0) |
                                     (reset ? flag_reset : 0));
}

}  // namespace bitlex::legacy_format

// Layout of the checked frame that `-c --check` puts in front of a container
// (multi-byte numbers little-endian):
//
//   offset  size  field
//   0       4     magic "BLCK" (no container has C as its third letter)
//   4       8     hash: XXH3 64-bit, seed 0, of the original bytes
//   12      rest  the container, unchanged (legacy, Huffman or ANS; never
//                 another checked frame), so a literal section still ends
//                 the file
#pragma once

#include <cstdint>

namespace bitlex::checked_format {

inline constexpr std::uint8_t magic[4] = {'B', 'L', 'C', 'K'};
inline constexpr std::uint64_t off_hash = 4;
inline constexpr int hash_bytes = 8;
inline constexpr std::uint64_t frame_bytes = 12;
inline constexpr std::uint64_t hash_seed = 0;

}  // namespace bitlex::checked_format

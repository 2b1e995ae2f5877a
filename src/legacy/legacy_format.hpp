// Layout of the legacy container: the magic "BLXD", then the header's
// fields as header_list gives them (core/header_slots.hpp: width W in a
// byte, the flags byte with comp, var and reset in bits 0, 1 and 2, the
// others 0 and ignored, lmax in 2 bytes and nbits, the input's length in
// bits, in 8, little-endian), 16 bytes in all; then the codes, each in its
// width, MSB first, zero-padded.
#pragma once

#include <cstdint>

#include "core/header_slots.hpp"

namespace bitlex::legacy_format {

inline constexpr std::uint8_t magic[4] = {'B', 'L', 'X', 'D'};
inline constexpr std::uint64_t magic_bytes = sizeof magic;

// The one layout's fields after the magic; nbits is the input_bits figure.
inline constexpr std::uint8_t in_legacy = 1;
// clang-format off
inline constexpr header_slot header_list[] = {
    option_slot(option_field::width, 8, in_legacy, read_rule::in_range),
    option_slot(option_field::comp, 1, in_legacy),   // flags bit 0
    option_slot(option_field::var, 1, in_legacy),    // flags bit 1
    option_slot(option_field::reset, 1, in_legacy),  // flags bit 2
    unused_slot(5, in_legacy),
    option_slot(option_field::lmax, 16, in_legacy, read_rule::in_range),
    figure_slot(header_item::input_bits, 64, in_legacy),
};
// clang-format on
static_assert(header_list_sound(header_list, 1));

inline constexpr std::uint64_t header_bytes =
    magic_bytes + static_cast<std::uint64_t>(header_slot_bits(header_list, 0) / 8);
static_assert(header_bytes == 16);

}  // namespace bitlex::legacy_format

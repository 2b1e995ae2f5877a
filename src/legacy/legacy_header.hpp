// The legacy container's header as a record: its writer and its reader,
// which walk the layout's field list (legacy_format.hpp).
#pragma once

#include <cstdint>

#include "bitlex/decode_status.hpp"
#include "core/coding_options.hpp"

namespace bitlex {

// The settings a legacy container's header holds.
struct legacy_header {
    std::int32_t width;
    std::int32_t lmax;
    bool comp;
    bool var;
    bool reset;
    std::uint64_t nbits;  // input length in bits, a whole number of bytes
};

// The header's settings as an options record: width, lmax, comp, var and
// reset, the entropy stage legacy, the rest at their defaults.
coding_options legacy_options(const legacy_header& h);

// Writes the header of a legacy container of the options' settings and
// nbits input bits at dst (legacy_format::header_bytes).
void write_legacy_header(std::uint8_t* dst, const coding_options& o, std::uint64_t nbits);

// Reads and checks a legacy container's header: bad_magic for another magic
// (a file shorter than the magic counts by the bytes it has), truncated
// when the header is cut short or the codes after it (at least one bit each,
// at most lmax bits of output each) cannot give the length it claims,
// bad_header for a width or lmax out of range or a length that is no whole
// number of bytes.
decode_status read_legacy_header(const std::uint8_t* data, std::uint64_t len, legacy_header& h);

}  // namespace bitlex

// The checked frame: a hash of the original bytes in front of a container,
// written by `-c --check` and verified by every reader path that meets it.
#pragma once

#include <cstdint>

#include "core/decode_status.hpp"

namespace bitlex {

// XXH3 64-bit hash (seed 0) of the original bytes.
std::uint64_t checked_hash(const std::uint8_t* data, std::uint64_t len);

// Replaces the container in *container (*container_len bytes) by a new
// buffer holding the checked frame for the original bytes followed by the
// container; the old buffer is released.
void checked_wrap(const std::uint8_t* original, std::uint64_t original_len,
                  std::uint8_t** container, std::uint64_t* container_len);

// Whether the bytes begin with the checked frame's magic.
bool is_checked_frame(const std::uint8_t* data, std::uint64_t len);

// Reads the frame: ok with the stored hash and the container inside it;
// bad_magic for another magic; truncated when the frame is cut short.
decode_status checked_frame_read(const std::uint8_t* data, std::uint64_t len, std::uint64_t* hash,
                                 const std::uint8_t** inner, std::uint64_t* inner_len);

// Compares the decoded bytes with the frame's hash: ok, or checksum_mismatch
// with *out released and set to null.
decode_status checked_verify(std::uint64_t hash, std::uint8_t** out, std::uint64_t out_len);

}  // namespace bitlex

// The checked frame: a hash of the original bytes in front of a container,
// written by `-c --check` and verified by every reader path that meets it.
#pragma once

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "bitlex/decode_status.hpp"
#include "core/decoded.hpp"

namespace bitlex {

// XXH3 64-bit hash (seed 0) of the original bytes.
std::uint64_t checked_hash(const std::uint8_t* data, std::uint64_t len);

// The same hash of bytes that come in pieces: start, add each piece in
// order, end.
struct checked_hasher {
    void* state = nullptr;  // the hash's own state, released by the destructor
    checked_hasher();
    checked_hasher(const checked_hasher&) = delete;
    checked_hasher& operator=(const checked_hasher&) = delete;
    ~checked_hasher();
};
void checked_hash_add(checked_hasher& h, const std::uint8_t* data, std::uint64_t len);
std::uint64_t checked_hash_end(const checked_hasher& h);

// The checked frame of a hash: the bytes to put in front of the container.
void checked_frame_bytes(std::uint64_t hash, std::uint8_t* frame);

// A new buffer holding the checked frame for the original bytes followed by
// the container (checked_format::frame_bytes + container_len bytes).
owned_array<std::uint8_t> checked_wrap(const std::uint8_t* original, std::uint64_t original_len,
                                       const std::uint8_t* container, std::uint64_t container_len);

// Whether the bytes begin with the checked frame's magic.
bool is_checked_frame(const std::uint8_t* data, std::uint64_t len);

// A frame as read: ok with the stored hash and the container inside it;
// bad_magic for another magic; truncated when the frame is cut short.
struct checked_frame {
    decode_status status;
    std::uint64_t hash;
    const std::uint8_t* inner;
    std::uint64_t inner_len;
};

checked_frame checked_frame_read(const std::uint8_t* data, std::uint64_t len);

// Compares the decoded bytes with the frame's hash; on a mismatch the bytes
// are released and the result is checksum_mismatch.
void checked_verify(std::uint64_t hash, decoded& out);

}  // namespace bitlex

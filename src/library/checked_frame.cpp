// The checked frame: XXH3 of the original bytes, compiled in from the
// header-only form of the xxhash library, so the programs need no shared
// library at run time.
#include "library/checked_frame.hpp"

#include <cstring>
#include <new>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "library/checked_format.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace bitlex {

namespace ck = checked_format;

// Makes and checks the 12-byte prefix that ties a container to a hash of its original bytes. For
// writing, the hash comes from checked_hash in one go or from a checked_hasher fed piece by piece,
// and checked_frame_bytes lays it out behind the magic. For reading, checked_frame_read splits the
// stored hash from the inner container, and checked_verify compares it once that container is
// decoded. Both ways of hashing use the same seed, so the same bytes in the same order give the
// same value.
std::uint64_t checked_hash(const std::uint8_t* data, std::uint64_t len) {
    return XXH3_64bits_withSeed(data, static_cast<std::size_t>(len), ck::hash_seed);
}

checked_hasher::checked_hasher() {
    XXH3_state_t* st = XXH3_createState();
    if (!st) throw std::bad_alloc();
    XXH3_64bits_reset_withSeed(st, ck::hash_seed);
    state = st;
}

checked_hasher::~checked_hasher() {
    XXH3_freeState(static_cast<XXH3_state_t*>(state));
}

void checked_hash_add(checked_hasher& h, const std::uint8_t* data, std::uint64_t len) {
    XXH3_64bits_update(static_cast<XXH3_state_t*>(h.state), data, static_cast<std::size_t>(len));
}

std::uint64_t checked_hash_end(const checked_hasher& h) {
    // The digest leaves the state unchanged, so more pieces may still be added afterwards.
    return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(h.state));
}

void checked_frame_bytes(std::uint64_t hash, std::uint8_t* frame) {
    std::memcpy(frame, ck::magic, sizeof ck::magic);
    store_le(frame + ck::off_hash, hash, ck::hash_bytes);
}

owned_array<std::uint8_t> checked_wrap(const std::uint8_t* original, std::uint64_t original_len,
                                       const std::uint8_t* container, std::uint64_t container_len) {
    // Without this test the sum could wrap to a tiny size and the copy below would run past the
    // buffer.
    if (container_len > UINT64_MAX - ck::frame_bytes) throw std::bad_alloc();
    const std::uint64_t n = ck::frame_bytes + container_len;
    owned_array<std::uint8_t> framed(alloc_array<std::uint8_t>(n));
    checked_frame_bytes(checked_hash(original, original_len), framed.get());
    std::memcpy(framed.get() + ck::frame_bytes, container, static_cast<std::size_t>(container_len));
    return framed;
}

bool is_checked_frame(const std::uint8_t* data, std::uint64_t len) {
    return len >= sizeof ck::magic && std::memcmp(data, ck::magic, sizeof ck::magic) == 0;
}

checked_frame checked_frame_read(const std::uint8_t* data, std::uint64_t len) {
    if (!is_checked_frame(data, len)) return {refuse(decode_status::bad_magic), 0, nullptr, 0};
    if (len < ck::frame_bytes) return {refuse(decode_status::truncated), 0, nullptr, 0};
    // The inner pointer refers into the caller's bytes, which must outlive the frame. Exactly 12
    // bytes give an inner length of 0.
    return {decode_status::ok, load_le(data + ck::off_hash, ck::hash_bytes), data + ck::frame_bytes,
            len - ck::frame_bytes};
}

void checked_verify(std::uint64_t hash, decoded& out) {
    if (checked_hash(out.data(), out.len) != hash) out = refuse(decode_status::checksum_mismatch);
}

}  // namespace bitlex

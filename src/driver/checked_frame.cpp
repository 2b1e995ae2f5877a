// The checked frame: XXH3 of the original bytes, compiled in from the
// header-only form of the xxhash library, so the programs need no shared
// library at run time.
#include "driver/checked_frame.hpp"

#include <cstring>

#include "core/alloc.hpp"
#include "core/bits.hpp"
#include "driver/checked_format.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace bitlex {

namespace ck = checked_format;

// Wrapping and verifying both hash through here, so the seed and the hash variant cannot drift
// apart between writer and reader.
std::uint64_t checked_hash(const std::uint8_t* data, std::uint64_t len) {
    return XXH3_64bits_withSeed(data, static_cast<std::size_t>(len), ck::hash_seed);
}

// Replaces the caller's container with a framed copy: the old array is released and the caller
// owns the new one. The hash covers the original bytes, not the container's.
void checked_wrap(const std::uint8_t* original, std::uint64_t original_len,
                  std::uint8_t** container, std::uint64_t* container_len) {
    // Tested by subtraction, because the sum on the next line would wrap around for a huge length
    // and give too small an allocation.
    if (*container_len > UINT64_MAX - ck::frame_bytes) throw std::bad_alloc();
    const std::uint64_t n = ck::frame_bytes + *container_len;
    std::uint8_t* framed = alloc_array<std::uint8_t>(n);
    std::memcpy(framed, ck::magic, sizeof ck::magic);
    const std::uint64_t h = checked_hash(original, original_len);
    store_le(framed + ck::off_hash, h, ck::hash_bytes);
    std::memcpy(framed + ck::frame_bytes, *container, static_cast<std::size_t>(*container_len));
    // Must follow the copy above, which still reads the old array.
    release(*container);
    *container = framed;
    *container_len = n;
}

// Looks at the magic alone, so a frame cut off right after it still counts as one;
// checked_frame_read tests the full header length itself.
bool is_checked_frame(const std::uint8_t* data, std::uint64_t len) {
    return len >= sizeof ck::magic && std::memcmp(data, ck::magic, sizeof ck::magic) == 0;
}

// On ok, the inner container is a view into `data`, which must outlive it. On refusal the outputs
// are left unset.
decode_status checked_frame_read(const std::uint8_t* data, std::uint64_t len, std::uint64_t* hash,
                                 const std::uint8_t** inner, std::uint64_t* inner_len) {
    if (!is_checked_frame(data, len)) return refuse(decode_status::bad_magic);
    if (len < ck::frame_bytes) return refuse(decode_status::truncated);
    *hash = load_le(data + ck::off_hash, ck::hash_bytes);
    *inner = data + ck::frame_bytes;
    *inner_len = len - ck::frame_bytes;
    return decode_status::ok;
}

// On a mismatch the decoded output is released and nulled, so the caller cannot use or free it
// again; on a match it stays the caller's.
decode_status checked_verify(std::uint64_t hash, std::uint8_t** out, std::uint64_t out_len) {
    if (checked_hash(*out, out_len) == hash) return decode_status::ok;
    release(*out);
    *out = nullptr;
    return refuse(decode_status::checksum_mismatch);
}

}  // namespace bitlex

// The reader that -d runs on a file, chosen by the file's first four bytes.
//
// Each round reads the plain and literal layouts of both entropy coders and
// its own staleness layout; a checked frame (BLCK) is unwrapped, its
// container decoded the same way and the decoded bytes verified against its
// hash; everything else goes to the legacy reader, which accepts only its own
// magic.
#pragma once

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "core/byte_sink.hpp"
#include "core/decoded.hpp"
#include "entropy/container_format.hpp"
#include "library/checked_frame.hpp"
#include "library/coders.hpp"

namespace bitlex {

enum class container_kind { huff, ans, checked, other };

template <round_profile P>
container_kind container_kind_of(const std::uint8_t* data, std::uint64_t len) {
    if (is_checked_frame(data, len)) return container_kind::checked;
    namespace cf = container_format;
    if (len < 4 || data[0] != cf::magic_prefix[0] || data[1] != cf::magic_prefix[1])
        return container_kind::other;
    cf::layout layout;
    if (!cf::layout_read_by(data[2], P.round, layout)) return container_kind::other;
    if (data[3] == cf::huff_letter) return container_kind::huff;
    if (data[3] == cf::ans_letter) return container_kind::ans;
    return container_kind::other;
}

// Decodes a container that is not in a checked frame with the reader its
// magic selects; a checked frame here (one inside another) is refused. The
// meter, when given, hears of the reader's work; the output goes where `io`
// says.
template <round_profile P>
decoded decompress_container_by_magic(const std::uint8_t* data, std::uint64_t len,
                                      progress_meter* meter = nullptr, const reader_io& io = {}) {
    switch (container_kind_of<P>(data, len)) {
        case container_kind::huff:
            return decompress_huff_mem<P>(data, len, meter, io);
        case container_kind::ans:
            return decompress_ans_mem<P>(data, len, meter, io);
        case container_kind::checked:
            return refuse(decode_status::bad_magic);
        default:
            return decompress_mem<P>(data, len, meter, io);
    }
}

// A sink that hashes what passes through it on its way to another.
struct hashing_sink {
    byte_sink sink;
    const byte_sink* next;
    checked_hasher hash;
};

inline void hash_and_pass(void* context, const std::uint8_t* bytes, std::uint64_t n) {
    hashing_sink& h = *static_cast<hashing_sink*>(context);
    checked_hash_add(h.hash, bytes, n);
    sink_put(*h.next, bytes, n);
}

// Decodes any file that -d is given (and --bench its own containers): the
// decoded bytes, or the reason it was refused. A checked frame is unwrapped
// and the decoded bytes verified against its hash; when they go to a sink,
// they are hashed on their way there, and a mismatch is known only once
// they have all gone (the sink's owner then drops them).
template <round_profile P>
decoded decompress_by_magic(const std::uint8_t* data, std::uint64_t len,
                            progress_meter* meter = nullptr, const reader_io& io = {}) {
    if (container_kind_of<P>(data, len) != container_kind::checked)
        return decompress_container_by_magic<P>(data, len, meter, io);
    const checked_frame f = checked_frame_read(data, len);
    if (f.status != decode_status::ok) return f.status;
    if (!io.out) {
        decoded out = decompress_container_by_magic<P>(f.inner, f.inner_len, meter, io);
        if (out.ok()) checked_verify(f.hash, out);
        return out;
    }
    hashing_sink h{byte_sink{hash_and_pass, nullptr}, io.out, {}};
    h.sink.context = &h;
    const reader_io inner{
        .out = &h.sink, .in = io.in, .max_output = io.max_output, .pool = io.pool};
    decoded out = decompress_container_by_magic<P>(f.inner, f.inner_len, meter, inner);
    if (out.ok() && checked_hash_end(h.hash) != f.hash)
        out = refuse(decode_status::checksum_mismatch);
    return out;
}

}  // namespace bitlex

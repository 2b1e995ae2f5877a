// What a reader hands back: the decoded bytes, or the reason it refused its
// input and no bytes.
//
// A reader returns `refuse(why)` (decode_status.hpp) at its first failed
// check, which becomes a decoded record without bytes; on success it hands
// over its output buffer, which the record owns from then on, or, when its
// output went to a sink as it was made (byte_sink.hpp), only its length.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "bitlex/alloc.hpp"
#include "bitlex/decode_status.hpp"

namespace bitlex {

struct decoded {
    decode_status status = decode_status::ok;
    owned_array<std::uint8_t> bytes;  // ok: the output (at least one byte allocated), or
                                      // null when it went to a sink
    std::uint64_t len = 0;            // ok: bytes of output

    decoded() = default;
    // A refusal, so that a reader may `return refuse(why);`.
    decoded(decode_status why) : status(why) { assert(why != decode_status::ok); }
    decoded(owned_array<std::uint8_t> out, std::uint64_t out_len)
        : bytes(std::move(out)), len(out_len) {}
    // Success with out_len bytes handed to a sink.
    static decoded streamed(std::uint64_t out_len) {
        decoded d;
        d.len = out_len;
        return d;
    }

    bool ok() const { return status == decode_status::ok; }
    const std::uint8_t* data() const { return bytes.get(); }
};

}  // namespace bitlex

// The result of every container reader and of the token decoder: success,
// or the reason an input was refused.
//
// A reader refuses an input at the first check it fails, through `refuse`,
// so every refusal passes one place. The programs print one message for all
// reasons but the checksum ("decompression failed (corrupt input)"); the
// reason is there for tests, tools and whoever debugs a damaged file.
#pragma once

#include <cstdint>

namespace bitlex {

enum class decode_status : std::int32_t {
    ok = 0,
    truncated,          // the input ends before something it must hold
    bad_magic,          // no container this reader (or this program) reads
    bad_header,         // a header field out of range or at odds with another
    bad_table,          // the entropy coder's table
    bad_payload,        // coded data no writer produces (no code, padding, end state)
    bad_token,          // a token the dictionary cannot take at that point
    trailing_data,      // bytes, bits or tokens left over after the output is complete
    checksum_mismatch,  // the decoded bytes do not hash to the checked frame's hash
    output_limit,       // the output would pass the limit the caller set (--max-output)
};

// The one way a reader refuses its input: `if (!holds) return refuse(why);`.
[[gnu::cold]] inline decode_status refuse(decode_status why) {
    return why;
}

constexpr const char* decode_status_name(decode_status s) {
    switch (s) {
        case decode_status::ok:
            return "ok";
        case decode_status::truncated:
            return "truncated";
        case decode_status::bad_magic:
            return "bad_magic";
        case decode_status::bad_header:
            return "bad_header";
        case decode_status::bad_table:
            return "bad_table";
        case decode_status::bad_payload:
            return "bad_payload";
        case decode_status::bad_token:
            return "bad_token";
        case decode_status::trailing_data:
            return "trailing_data";
        case decode_status::checksum_mismatch:
            return "checksum_mismatch";
        case decode_status::output_limit:
            return "output_limit";
    }
    return "?";
}

}  // namespace bitlex

// Shared parts of the libFuzzer harnesses: the five profiles in turn, the
// memory budget of one input, the coding options drawn from an input's first
// bytes, and the checks that every reader and writer call must pass.
//
// A failed check prints what went wrong and aborts, which libFuzzer (and the
// replay driver) report as a crash with the input that caused it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "core/codec_params.hpp"
#include "core/coding_options.hpp"
#include "library/checked_format.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"

namespace bitlex::fuzz {

using bytes = std::vector<std::uint8_t>;

inline void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Calls f.template operator()<P>(index) for the five profiles, r1 to r4f.
template <class F>
void for_each_profile(F&& f) {
    f.template operator()<profile_r1>(0);
    f.template operator()<profile_r2>(1);
    f.template operator()<profile_r3>(2);
    f.template operator()<profile_r4>(3);
    f.template operator()<profile_r4f>(4);
}
inline constexpr int profile_count = 5;
inline constexpr int index_r1 = 0;
inline constexpr int index_r3 = 2;
inline constexpr int index_r4 = 3;
inline constexpr int index_r4f = 4;

// Where the container of a file starts: after the checked frame, if any
// (a frame cut short holds no container: its bytes are taken as they are).
inline std::size_t container_offset(const std::uint8_t* data, std::size_t size) {
    return is_checked_frame(data, size) && size >= checked_format::frame_bytes
               ? checked_format::frame_bytes
               : 0;
}

// Budget of one input. Every claim is read, whatever count of tokens it
// makes: the readers decode claims of up to max_output_bytes of output and
// refuse larger ones with their own limit (reader_io::max_output, as
// --max-output does), before anything is reserved. So a reader that works
// for a claim its container does not pay for (tokens past what the stream
// can give) runs into libFuzzer's per-input time limit (-timeout, fuzz/run.sh)
// and is found. A container that does decode to a large claim costs time in
// proportion to its output (a one-value rANS stream, or one that ends in
// its lowest value at no cost, can claim millions of tokens in a few bytes):
// a timeout on such a container is the format's own cost, which
// `bitlex-r4 --info` shows in its token count. The legacy and container
// headers both hold the input length in bits at offset 8 (in the
// container, which a checked frame moves 12 bytes on). Outputs up to
// sink_check_bytes are decoded a second time into a sink, as -d writes them.
inline constexpr std::uint64_t max_output_bytes = std::uint64_t{1} << 24;
inline constexpr std::uint64_t sink_check_bytes = std::uint64_t{1} << 16;

// The output a file's header claims, in bytes (0 for a file too short to say).
inline std::uint64_t claimed_output(const std::uint8_t* data, std::size_t size) {
    const std::size_t at = container_offset(data, size);
    return size - at >= 16 ? load_le(data + at + 8, 8) / 8 : 0;
}

inline constexpr reader_io limited_io{nullptr, nullptr, max_output_bytes};

// Whether a reader decodes the container exactly to its last byte whatever
// the bytes: the legacy and Huffman containers, also in a checked frame.
// (An rANS stream that gains or loses a byte ends, but for a chance of about
// 2^-32, in another state than 0; that is no rule a fuzzer can hold it to.)
inline bool ends_exactly(const std::uint8_t* data, std::size_t size) {
    const std::size_t at = container_offset(data, size);
    if (size - at < 4 || data[at] != 'B' || data[at + 1] != 'L') return false;
    return data[at + 3] == 'H' || (data[at + 2] == 'X' && data[at + 3] == 'D');
}

// What one reader call did. Two calls agree when both failed (whatever
// nonzero status), both ran out of memory, or both decoded the same bytes.
struct read_result {
    bool ok = false;
    bool out_of_memory = false;
    bytes out;

    bool operator==(const read_result&) const = default;
};

// Whether the reader accepts the bytes (out of memory counts as refused).
template <class Reader>
bool accepts(Reader&& reader, const std::uint8_t* data, std::size_t size) {
    try {
        return reader(data, static_cast<std::uint64_t>(size), nullptr, limited_io).ok();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Runs a reader (data, size, meter, io) -> decoded on the input, without a
// progress meter and within the output budget, and checks its contract: a
// claim past the budget is refused; on success a buffer of
// input_bits / 8 bytes from the header, which holds whole bytes and no more
// tokens than bits (every byte is read here, so a short buffer shows up
// under AddressSanitizer); on failure no bytes. std::bad_alloc is the
// programs' "out of memory", a clean failure. A container that is read
// exactly to its last byte (ends_exactly) must be refused one byte longer
// or one byte shorter. The reader runs again with its output going to a
// sink (as -d writes it), which must give the same verdict and, piece by
// piece, the same bytes.
template <class Reader>
read_result run_reader(Reader&& reader, const std::uint8_t* data, std::size_t size) {
    read_result r;
    decoded out;
    try {
        out = reader(data, static_cast<std::uint64_t>(size), nullptr, limited_io);
    } catch (const std::bad_alloc&) {
        r.out_of_memory = true;
        return r;
    }
    if (claimed_output(data, size) > max_output_bytes)
        check(!out.ok(), "a reader decoded a claim past its output limit");
    if (claimed_output(data, size) <= sink_check_bytes) {
        try {
            bytes streamed;
            const byte_sink sink{[](void* c, const std::uint8_t* b, std::uint64_t n) {
                                     static_cast<bytes*>(c)->insert(static_cast<bytes*>(c)->end(),
                                                                    b, b + n);
                                 },
                                 &streamed};
            const decoded d = reader(data, static_cast<std::uint64_t>(size), nullptr,
                                     reader_io{&sink, nullptr, max_output_bytes});
            check(d.status == out.status, "a reader's verdict differs with its output to a sink");
            if (out.ok())
                check(d.len == out.len && streamed.size() == out.len &&
                          std::equal(streamed.begin(), streamed.end(), out.data()),
                      "a reader's output differs when it goes to a sink");
        } catch (const std::bad_alloc&) {
            // out of memory on the second run only: nothing to compare
        }
    }
    if (!out.ok()) {
        check(out.data() == nullptr && out.len == 0, "a failed reader handed out bytes");
        return r;
    }
    check(out.data() != nullptr, "a successful reader handed out no buffer");
    const std::size_t at = container_offset(data, size);
    check(size - at >= 16, "a reader accepted an input shorter than any header");
    const std::uint64_t bits = load_le(data + at + 8, 8);
    check(bits % 8 == 0, "a reader accepted a length in bits that is no whole byte count");
    check(out.len == bits / 8, "decoded length differs from the header's");
    if (data[at + 3] == 'H' || data[at + 3] == 'A')
        check(load_le(data + at + 16, 8) <= bits, "a reader accepted more tokens than bits");
    r.ok = true;
    r.out.assign(out.data(), out.data() + out.len);
    if (ends_exactly(data, size)) {
        bytes longer(data, data + size);
        longer.push_back(0);
        check(!accepts(reader, longer.data(), longer.size()),
              "a reader accepted a container with a byte appended");
        check(!accepts(reader, data, size - 1), "a reader accepted a container cut by a byte");
    }
    return r;
}

// Which profiles must agree on a file, by its magic. The legacy container is
// the same in all five programs. The plain and literal layouts decode alike
// in all five: rounds 3 and 4 with a zero staleness threshold are round 2, and
// round 2 without learning is round 1. bitlex-r1 rejects a literal layout
// that asks for learning. Each staleness layout is read only by its round;
// bitlex-r4f always decodes as bitlex-r4. A checked frame follows the rules
// of the container inside it.
inline void check_profiles_agree(const std::uint8_t* data, std::size_t size,
                                 const std::array<read_result, profile_count>& r) {
    check(r[index_r4] == r[index_r4f], "bitlex-r4 and bitlex-r4f read a file differently");
    const std::size_t at = container_offset(data, size);
    data += at;
    size -= at;
    const bool container =
        size >= 4 && data[0] == 'B' && data[1] == 'L' && (data[3] == 'H' || data[3] == 'A');
    const char layout = container ? static_cast<char>(data[2]) : 0;
    if (layout == 'S') {
        for (int i = 0; i < profile_count; ++i)
            if (i != index_r3) check(!r[i].ok, "a staleness layout read outside round 3");
        return;
    }
    if (layout == '4') {
        for (int i = 0; i < index_r4; ++i)
            check(!r[i].ok, "a round 4 staleness layout read before round 4");
        return;
    }
    for (int i = index_r1 + 2; i < profile_count; ++i)
        check(r[i] == r[index_r1 + 1], "the rounds read a file differently");
    const bool asks_learning = layout == 'T' && size > 5 && (data[5] & 0x08);
    if (asks_learning)
        check(!r[index_r1].ok, "bitlex-r1 decoded a container that asks for learning");
    else
        check(r[index_r1] == r[index_r1 + 1], "bitlex-r1 reads a file differently");
}

// Coding options as the command line accepts them, drawn from the first
// option_bytes bytes of an input (missing bytes count as 0):
//
//   byte   field
//   0      entropy stage: value mod 3 (0 legacy, 1 Huffman, 2 ANS)
//   1      width: 1 + value mod 16
//   2..3   lmax: 1 + (LE value mod 1024)
//   4      bit 0 comp, bit 1 var, bit 2 reset, bit 3 learn, bit 4 check
//          (the container in a checked frame), bits 5..6 the parse (value
//          mod 3: greedy, flexible, optimal; greedy with the legacy stage)
//   5..6   lit: LE value mod 1025
//   7..8   minrun: LE value as a signed 16-bit number (any value is accepted)
//   9      learnlen: value mod 16
//   10     litmax: 1 + value mod 255
//   11     stale: value
//   12..13 stalewin: 1 + (LE value mod 8192)
//   14     stalemrun: value
//   15..16 stalemingap: LE value
//
// The staleness options stand only where the command line's staleness rule
// lets them (stale nonzero, lit nonzero, not legacy); otherwise all three are
// 0. Every profile takes the fields it has.
inline constexpr std::size_t option_bytes = 17;

inline coding_options options_from(const std::uint8_t* data, std::size_t size) {
    std::uint8_t b[option_bytes] = {};
    for (std::size_t i = 0; i < option_bytes && i < size; ++i) b[i] = data[i];
    auto le16 = [&](int at) { return static_cast<std::uint32_t>(load_le(b + at, 2)); };
    coding_options o;
    o.ent = static_cast<entropy_stage>(b[0] % 3);
    o.width = min_code_width + b[1] % max_code_width;
    o.lmax = static_cast<std::int32_t>(1 + le16(2) % 1024);
    o.comp = b[4] & 1;
    o.var = (b[4] >> 1) & 1;
    o.reset = (b[4] >> 2) & 1;
    o.learn = (b[4] >> 3) & 1;
    o.check = (b[4] >> 4) & 1;
    o.parse = static_cast<parse_mode>(((b[4] >> 5) & 3) % 3);
    if (o.ent == entropy_stage::legacy) o.parse = parse_mode::greedy;
    o.lit = static_cast<std::int32_t>(le16(5) % 1025);
    o.minrun = static_cast<std::int16_t>(le16(7));
    o.learnlen = b[9] % 16;
    o.litmax = 1 + b[10] % 255;
    o.stale = b[11];
    o.stalewin = static_cast<std::int32_t>(1 + le16(12) % 8192);
    o.stalemrun = b[14];
    o.stalemingap = le16(15);
    if (o.stale == 0 || o.lit == 0 || o.ent == entropy_stage::legacy) {
        o.stale = 0;
        o.stalemrun = 0;
        o.stalemingap = 0;
    }
    return o;
}

// The option bytes that options_from turns into o (o in range, staleness rule
// holding); used to make seeds.
inline std::array<std::uint8_t, option_bytes> option_prefix(const coding_options& o) {
    std::array<std::uint8_t, option_bytes> b{};
    auto put16 = [&](int at, std::uint32_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    b[0] = static_cast<std::uint8_t>(o.ent);
    b[1] = static_cast<std::uint8_t>(o.width - min_code_width);
    put16(2, static_cast<std::uint32_t>(o.lmax - 1));
    b[4] = static_cast<std::uint8_t>(o.comp | o.var << 1 | o.reset << 2 | o.learn << 3 |
                                     (o.check ? 1 : 0) << 4 | static_cast<int>(o.parse) << 5);
    put16(5, static_cast<std::uint32_t>(o.lit));
    put16(7, static_cast<std::uint32_t>(o.minrun));
    b[9] = static_cast<std::uint8_t>(o.learnlen);
    b[10] = static_cast<std::uint8_t>(o.litmax - 1);
    b[11] = static_cast<std::uint8_t>(o.stale);
    put16(12, static_cast<std::uint32_t>(o.stalewin - 1));
    b[14] = static_cast<std::uint8_t>(o.stalemrun);
    put16(15, static_cast<std::uint32_t>(o.stalemingap));
    return b;
}

// The round's fields of the options, which the command line of the fullest
// round accepts (each program takes the fields it has).
template <round_profile P>
codec_params<P> params_for(const coding_options& o) {
    check(check_options<profile_r4>(o).check.ok(), "options the command line refuses");
    return codec_params_of<P>(o);
}

// One writer run (in a checked frame with o.check); a writer must not fail
// on options the command line accepts.
template <round_profile P>
written_container<P> write_container(const coding_options& o, const std::uint8_t* in,
                                     std::size_t size) {
    return run_writer<P>(o.ent, o.check, in, size, params_for<P>(o));
}

}  // namespace bitlex::fuzz

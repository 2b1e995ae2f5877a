// Output assembly for the decoders: bit strings appended to a byte buffer a
// 64-bit word at a time.
//
//   out     the output buffer, zero-filled, with `output_slack` bytes past
//           the last byte of output that the wide writes may touch (they
//           only ever write zero bits there)
//   bitpos  bits written so far; every bit from bitpos on is still zero
//
// A string of len bits goes out as ceil(len / 64) words, each shifted to the
// bit position and OR-ed into place (`or_word_shifted`): exact because the
// string's bits past len are zero and so is the output past bitpos. The
// caller checks before each write that the bits fit the output.
//
// Bounded output. A decoder that hands its output to a sink (byte_sink.hpp)
// keeps it in a buffer of a fixed size instead of one for the whole output,
// and drains it at points of its loop between which at most `stretch` bytes
// are written (a window of tokens, a stretch of codes): there, once less
// than `stretch` bytes are free, the whole bytes go to the sink and the
// last partial byte moves to the front (output_drain):
//
//   before:  [ whole bytes ...... | partial | 0 0 0 ...         ]
//   after:   [ partial | 0 0 0 ...                              ]
//
// The bytes handed on are zeroed again, so the buffer stays zero past
// bitpos. A decoder never reads its own output back (strings come from the
// dictionary, literal bytes from the container), so nothing is lost.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "core/byte_sink.hpp"

namespace bitlex {

// Bytes a decoder allocates past its output for the wide writes: a write at
// bit position q of len bits touches bytes up to q / 8 + 8 * ceil(len / 64)
// + 8, less than (q + len) / 8 + 16.
inline constexpr std::uint64_t output_slack = 16;

struct bit_output {
    std::uint8_t* out;
    std::uint64_t bitpos;
};

// Appends the first len bits of bits (MSB first). The bits past len must be
// zero as far as the last word read: 8 * ceil(len / 64) bytes are read.
inline void bo_put(bit_output& o, const std::uint8_t* bits, std::uint32_t len) {
    std::uint8_t* dst = o.out + (o.bitpos >> 3);
    const unsigned r = o.bitpos & 7;
    const std::uint32_t words = (len + 63) >> 6;
    assert((dst[0] & (0xFFu >> r)) == 0);
    assert(len % 64 == 0 || (load_be64(bits + 8 * (words - 1)) << (len % 64)) == 0);
    for (std::uint32_t k = 0; k < words; ++k)
        or_word_shifted(dst + 8 * k, r, load_be64(bits + 8 * k));
    o.bitpos += len;
}

// Appends n whole bytes starting at any bit position; reads no byte of src
// past n.
inline void bo_put_bytes(bit_output& o, const std::uint8_t* src, std::uint64_t n) {
    std::uint8_t* dst = o.out + (o.bitpos >> 3);
    const unsigned r = o.bitpos & 7;
    assert((dst[0] & (0xFFu >> r)) == 0);
    o.bitpos += 8 * n;
    if (r == 0) {
        std::memcpy(dst, src, n);
        return;
    }
    // The bits that spill past each word written are carried into the next
    // one in a register; the first word starts with the partial byte's bits,
    // and the buffer past the last word written is still zero.
    std::uint64_t carry = std::uint64_t{dst[0]} << 56;
    for (; n >= 8; n -= 8, src += 8, dst += 8) {
        const std::uint64_t w = load_be64(src);
        store_be64(dst, carry | (w >> r));
        carry = w << (64 - r);
    }
    // At most 7 bytes are left: with the shift they fill less than a word.
    std::uint64_t w = 0;
    for (unsigned i = 0; i < n; ++i) w |= std::uint64_t{src[i]} << (56 - 8 * i);
    store_be64(dst, carry | (w >> r));
}

// The same output with its current word in a register: `acc` holds the
// bits from byte `at` on (the first in bit 63), `n` of them valid (0..63),
// the rest zero; the buffer from `at` on is still zero. A loop that appends
// many short strings keeps this in locals, so that no string waits on the
// store of the one before it (a word read back across two stores cannot be
// forwarded and waits for both to reach the cache).
struct bit_acc {
    std::uint8_t* at;
    std::uint64_t acc;
    unsigned n;
};

inline bit_acc acc_start(const bit_output& o) {
    bit_acc a{o.out + (o.bitpos >> 6) * 8, 0, static_cast<unsigned>(o.bitpos & 63)};
    if (a.n) a.acc = load_be64(a.at) & ~(~std::uint64_t{0} >> a.n);
    return a;
}

// Stores the current word (its bits past n are zero) and gives the output
// back as a bit_output over `out`.
inline bit_output acc_stop(const bit_acc& a, std::uint8_t* out) {
    store_be64(a.at, a.acc);
    return bit_output{out, static_cast<std::uint64_t>(a.at - out) * 8 + a.n};
}

// Appends the first len (>= 1) bits of bits, whose bits past len are zero
// as far as the last word read (8 * ceil(len / 64) bytes are read).
inline void acc_put(bit_acc& a, const std::uint8_t* bits, std::uint32_t len) {
    const std::uint32_t words = (len + 63) >> 6;
    for (std::uint32_t k = 0; k + 1 < words; ++k) {
        const std::uint64_t w = load_be64(bits + 8 * k);
        store_be64(a.at, a.acc | (w >> a.n));
        a.at += 8;
        a.acc = (w << 1) << (63 - a.n);
    }
    const std::uint64_t w = load_be64(bits + 8 * (words - 1));
    const unsigned last = len - 64 * (words - 1);
    a.acc |= w >> a.n;
    if (a.n + last >= 64) {
        store_be64(a.at, a.acc);
        a.at += 8;
        a.acc = (w << 1) << (63 - a.n);
        a.n = a.n + last - 64;
    } else {
        a.n += last;
    }
}

// Returns the output's length in bytes (a last partial byte is zero-padded).
inline std::uint64_t bo_finish(const bit_output& o) {
    return (o.bitpos >> 3) + ((o.bitpos & 7) != 0);
}

// Where a decoder's output goes: kept whole in its buffer (no sink), or
// drained into a sink at the decoder's drain points.
struct output_drain {
    const byte_sink* sink = nullptr;
    std::uint64_t cap = 0;      // bytes of the buffer, the slack not counted
    std::uint64_t stretch = 0;  // bytes one stretch between drain points can add
    std::uint64_t done = 0;     // bytes handed to the sink so far
};

// Bytes a buffer of a bounded decoder holds besides one stretch: enough to
// hand on a few hundred kilobytes per call.
inline constexpr std::uint64_t output_drain_batch = std::uint64_t{256} << 10;

// The zeroed buffer of a decoder that writes out_bytes bytes (the slack
// included): the whole output without a sink; with one, at most a batch and
// a stretch, so that a run touches the same few pages over and over.
inline std::uint8_t* output_buffer(output_drain& d, const byte_sink* sink, std::uint64_t out_bytes,
                                   std::uint64_t stretch) {
    d.sink = sink;
    d.stretch = stretch;
    d.done = 0;
    d.cap = out_bytes;
    if (sink && out_bytes > output_drain_batch + stretch) d.cap = output_drain_batch + stretch;
    return alloc_zeroed<std::uint8_t>(d.cap + output_slack);
}

// Hands the whole bytes written so far to the sink and starts the buffer
// over with the partial byte.
inline bit_output bo_drain(bit_output o, output_drain& d) {
    const std::uint64_t whole = o.bitpos >> 3;
    sink_put(*d.sink, o.out, whole);
    d.done += whole;
    o.out[0] = o.out[whole];
    std::memset(o.out + 1, 0, whole);
    o.bitpos &= 7;
    return o;
}

// A drain point: with a sink, drains the buffer once a stretch might not
// fit. Takes and returns the output by value, so that a decoder's loop keeps
// it in registers.
[[gnu::noinline]] inline bit_output bo_drain_point(bit_output o, output_drain& d) {
    if (d.sink && d.cap - (o.bitpos >> 3) <= d.stretch) return bo_drain(o, d);
    return o;
}

// The end of a bounded decoder's output: the rest handed on. Returns the
// output's whole length in bytes (a last partial byte zero-padded).
inline std::uint64_t bo_finish_drain(bit_output& o, output_drain& d) {
    const std::uint64_t in_buffer = bo_finish(o);
    if (!d.sink) return in_buffer;
    sink_put(*d.sink, o.out, in_buffer);
    d.done += in_buffer;
    o.bitpos = 0;
    std::memset(o.out, 0, in_buffer);
    return d.done;
}

}  // namespace bitlex

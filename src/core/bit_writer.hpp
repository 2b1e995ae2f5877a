// Byte buffer written most significant bit first: growable, or bounded and
// handed on to a sink whenever it is full.
//
//   data     bytes written and not yet handed on (owned; released with
//            bw_release or handed on)
//   cap      bytes allocated
//   len      bytes in data
//   acc      pending bits, right-aligned: the oldest pending bit is the highest
//   nbits    number of pending bits in acc, 0..7 between calls
//   sink     null: data grows to hold everything written; else a full
//            buffer goes to the sink and starts over (bw_flush hands on the
//            rest), so that the writer keeps cap bytes whatever it writes
//   flushed  bytes handed to the sink so far
//
// bw_put appends the low n bits of a value, highest first, so that bit i of
// the output is bit 7 - (i mod 8) of byte i / 8:
//
//   bw_put(5, 3); bw_put(1, 1); bw_put(255, 8)  ->  1011 1111 1111 (0000)
//                                                    = 0xBF 0xF0 after bw_finish
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "bitlex/alloc.hpp"
#include "core/byte_sink.hpp"

namespace bitlex {

struct bit_writer {
    std::uint8_t* data = nullptr;
    std::uint64_t cap = 0;
    std::uint64_t len = 0;
    std::uint64_t acc = 0;
    std::int32_t nbits = 0;
    const byte_sink* sink = nullptr;
    std::uint64_t flushed = 0;
};

inline constexpr std::uint64_t bit_writer_initial_cap = 65536;
// The buffer of a writer with a sink: large enough that handing it on costs
// little per byte, small enough to stay out of the huge pages (alloc.hpp).
inline constexpr std::uint64_t writer_batch_bytes = std::uint64_t{128} << 10;

// A writer's buffer of `cap` bytes; with a sink (and then at least 8 bytes)
// it never grows.
inline void bw_init(bit_writer& w, std::uint64_t cap = bit_writer_initial_cap,
                    const byte_sink* sink = nullptr) {
    assert(!sink || cap >= 8);
    w.data = alloc_array<std::uint8_t>(cap);
    w.cap = cap;
    w.len = 0;
    w.acc = 0;
    w.nbits = 0;
    w.sink = sink;
    w.flushed = 0;
}

// Hands the whole bytes in the buffer to the sink (a writer with one).
inline void bw_flush(bit_writer& w) {
    assert(w.sink);
    sink_put(*w.sink, w.data, w.len);
    w.flushed += w.len;
    w.len = 0;
}

// Bytes written so far as whole bytes, handed on or not.
inline std::uint64_t bw_size(const bit_writer& w) {
    return w.flushed + w.len;
}

// Makes room for `need` more bytes when the buffer lacks it: a writer with
// a sink hands its buffer on (need never exceeds its cap), one without
// doubles it until they fit.
[[gnu::noinline]] inline void bw_make_room(bit_writer& w, std::uint64_t need) {
    if (w.sink) {
        assert(need <= w.cap);
        bw_flush(w);
        return;
    }
    std::uint64_t cap = w.cap ? w.cap : 1;
    while (cap - w.len < need) {
        if (cap > UINT64_MAX / 2) throw std::bad_alloc();
        cap *= 2;
    }
    w.data = grow_array(w.data, cap);
    w.cap = cap;
}

inline void bw_reserve(bit_writer& w, std::uint64_t need) {
    if (w.cap - w.len < need) bw_make_room(w, need);
}

// Appends the low n bits of value (all 32 when n >= 32), most significant first.
inline void bw_put(bit_writer& w, std::uint32_t value, int n) {
    assert(w.nbits >= 0 && w.nbits <= 7);
    if (n <= 0) return;
    if (n > 32) n = 32;
    std::uint64_t v = n == 32 ? value : (value & ((std::uint32_t{1} << n) - 1));
    w.acc = (w.acc << n) | v;
    w.nbits += n;
    if (w.nbits < 8) return;
    bw_reserve(w, 5);
    while (w.nbits > 7) {
        w.nbits -= 8;
        w.data[w.len++] = static_cast<std::uint8_t>(w.acc >> w.nbits);
    }
    w.acc &= (std::uint64_t{1} << w.nbits) - 1;
}

// For each of the n values, appends the low lens[v] bits of codes[v] as
// bw_put would, for lengths of 1..16 and codes below 2^length (a canonical
// code's table). The writer's state stays in registers over a batch of
// values, for which room of two bytes a value is made up front (a writer
// with a sink has room for a batch whatever is buffered: its buffer is
// larger than a batch's bytes).
inline void bw_put_table(bit_writer& w, const std::uint16_t* values, std::uint64_t n,
                         const std::int32_t* codes, const std::uint8_t* lens) {
    assert(w.nbits >= 0 && w.nbits <= 7);
    constexpr std::uint64_t batch = 4096;
    static_assert(2 * batch + 8 <= writer_batch_bytes);
    std::uint64_t acc = w.acc;
    std::uint32_t nbits = static_cast<std::uint32_t>(w.nbits);
    for (std::uint64_t i = 0; i < n;) {
        const std::uint64_t end = n - i > batch ? i + batch : n;
        bw_reserve(w, 2 * (end - i));
        std::uint8_t* dst = w.data + w.len;
        for (; i < end; ++i) {
            const std::uint16_t v = values[i];
            const std::uint32_t len = lens[v];
            assert(len >= 1 && len <= 16 && static_cast<std::uint32_t>(codes[v]) >> len == 0);
            acc = acc << len | static_cast<std::uint32_t>(codes[v]);
            nbits += len;
            // At most 7 + 16 bits are pending: none, one byte or two leave.
            // Both are stored whatever their number (a byte not yet whole
            // is stored over by the next) and the output moves by the
            // number, without branches: how many leave is as hard to
            // foretell as the codes' lengths.
            dst[0] = static_cast<std::uint8_t>(acc >> ((nbits - 8) & 63));
            dst[1] = static_cast<std::uint8_t>(acc >> ((nbits - 16) & 63));
            const std::uint32_t whole = nbits >> 3;
            dst += whole;
            nbits -= 8 * whole;
        }
        w.len = static_cast<std::uint64_t>(dst - w.data);
    }
    w.acc = acc & ((std::uint64_t{1} << nbits) - 1);
    w.nbits = static_cast<std::int32_t>(nbits);
}

// Appends whole bytes; the writer must be byte-aligned. With a sink, bytes
// that do not fit the buffer go to the sink straight from src.
inline void bw_put_bytes(bit_writer& w, const std::uint8_t* src, std::uint64_t n) {
    assert(w.nbits == 0);
    if (n == 0) return;
    if (w.sink && w.cap - w.len < n) {
        bw_flush(w);
        if (n > w.cap) {
            sink_put(*w.sink, src, n);
            w.flushed += n;
            return;
        }
    }
    bw_reserve(w, n);
    std::memcpy(w.data + w.len, src, static_cast<std::size_t>(n));
    w.len += n;
}

// Writes pending bits as one last byte, padded with zero bits.
inline void bw_finish(bit_writer& w) {
    if (w.nbits > 0) {
        bw_reserve(w, 1);
        w.data[w.len++] = static_cast<std::uint8_t>(w.acc << (8 - w.nbits));
        w.acc = 0;
        w.nbits = 0;
    }
}

inline void bw_release(bit_writer& w) {
    release(w.data);
    w = bit_writer{};
}

// Releases a writer's buffer when its coder leaves early, also through an
// exception; dismissed when the buffer is handed on.
struct bw_guard {
    bit_writer* w;
    explicit bw_guard(bit_writer& writer) : w(&writer) {}
    bw_guard(const bw_guard&) = delete;
    bw_guard& operator=(const bw_guard&) = delete;
    ~bw_guard() {
        if (w) bw_release(*w);
    }
    void dismiss() { w = nullptr; }
};

}  // namespace bitlex

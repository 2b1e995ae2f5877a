// Growable byte buffer written most significant bit first.
//
//   data   bytes written so far (owned; released with bw_release or handed on)
//   cap    bytes allocated
//   len    bytes written
//   acc    pending bits, right-aligned: the oldest pending bit is the highest
//   nbits  number of pending bits in acc, 0..7 between calls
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

#include "core/alloc.hpp"

namespace bitlex {

struct bit_writer {
    std::uint8_t* data = nullptr;
    std::uint64_t cap = 0;
    std::uint64_t len = 0;
    std::uint64_t acc = 0;
    std::int32_t nbits = 0;
};

inline constexpr std::uint64_t bit_writer_initial_cap = 65536;

inline void bw_init(bit_writer& w, std::uint64_t cap = bit_writer_initial_cap) {
    w.data = alloc_array<std::uint8_t>(cap);
    w.cap = cap;
    w.len = 0;
    w.acc = 0;
    w.nbits = 0;
}

// Doubles the buffer until at least `need` more bytes fit.
inline void bw_reserve(bit_writer& w, std::uint64_t need) {
    if (w.cap - w.len >= need) return;
    std::uint64_t cap = w.cap ? w.cap : 1;
    while (cap - w.len < need) {
        if (cap > UINT64_MAX / 2) throw std::bad_alloc();
        cap *= 2;
    }
    w.data = grow_array(w.data, cap);
    w.cap = cap;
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

// Appends whole bytes; the writer must be byte-aligned.
inline void bw_put_bytes(bit_writer& w, const std::uint8_t* src, std::uint64_t n) {
    assert(w.nbits == 0);
    if (n == 0) return;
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

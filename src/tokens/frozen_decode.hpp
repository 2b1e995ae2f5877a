// The token decoder's output of a full dictionary without reset, on the
// threads of a work pool, byte for byte the output of one thread.
//
// Once such a dictionary is full, every code names a string that nothing
// will change, and an escape pair the next bytes of the literal section: a
// token's bits, and so where each token's output begins (a running sum of
// lengths), follow from the tokens alone. The decoder then takes the tokens
// in batches (a fed stream's source decodes them, on the pool's threads if
// it can) and splits each batch into parts at tokens that begin a step (a
// token that follows anything but a 2 does: a 2 may be an escape code or a
// run's length, anything else ends its step). For each part a thread adds
// up the output bits and literal bytes and checks the codes (pass A); the
// parts' offsets follow; then each thread writes its part's output into a
// buffer of its own, aligned to the bit where the part begins (pass B), and
// the buffers go to the output in order, the byte two parts share put
// together from both.
//
// Anything out of the ordinary in a batch (a bad code or run length, the
// output reaching its end, literal bytes running out, a run whose length is
// past the batch) hands the batch back to the loop of one thread, which
// finds the same refusal or end there as it would have. So a stream is
// refused, and accepted, exactly as on one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bitlex/alloc.hpp"
#include "bitlex/decode_status.hpp"
#include "bitlex/limits.hpp"
#include "bitlex/token.hpp"
#include "core/bit_output.hpp"
#include "core/byte_sink.hpp"
#include "core/dict.hpp"
#include "core/progress_meter.hpp"
#include "core/work_pool.hpp"
#include "tokens/token_feed.hpp"

namespace bitlex {

// Tokens a thread takes of a batch: at least frozen_part_min (a batch pays
// from two such parts), at most frozen_part_max.
inline constexpr std::uint64_t frozen_part_min = std::uint64_t{1} << 14;
inline constexpr std::uint64_t frozen_part_max = std::uint64_t{1} << 18;

// Where the decoder stands: the next token, the bits written, the literal
// bytes used, the output.
struct frozen_decode_state {
    std::uint64_t ti;
    std::uint64_t produced;
    std::uint64_t lit_pos;
    bit_output o;
};

// What the batches need of the run; the buffers persist between batches.
struct frozen_decoder {
    const std::uint16_t* lens;
    const std::uint8_t* rows;
    std::size_t stride;
    std::uint32_t entries;
    bool lit_mode;
    const std::uint8_t* lit_buf;
    std::uint64_t lit_len;
    std::uint64_t input_bits;
    output_drain* drain;
    input_cursor* lit_cursor;
    work_pool* pool;

    struct part {
        std::uint64_t begin = 0, end = 0;  // tokens of the batch
        std::uint64_t bits = 0;            // output bits
        std::uint64_t lit = 0;             // literal bytes
        bool odd = false;                  // anything the batch loop leaves to one thread
        owned_array<std::uint8_t> out;
        std::uint64_t out_cap = 0;
        std::uint64_t at = 0;      // the output bit where the part begins
        std::uint64_t lit_at = 0;  // the literal byte where it begins
        std::uint8_t first = 0;    // its first byte when another part shares it
        std::uint8_t last = 0;     // its last byte when that is partial
    };
    std::vector<part> parts;
    owned_array<token> batch;  // a fed stream's tokens
    std::uint64_t batch_cap = 0;
};

namespace frozen_decode_detail {

// Pass A over tokens [p.begin, p.end) of a batch.
inline void measure(const frozen_decoder& f, const token* tokens, frozen_decoder::part& p) {
    std::uint64_t bits = 0, lit = 0;
    bool odd = false;
    for (std::uint64_t i = p.begin; i < p.end; ++i) {
        const std::uint32_t t = tokens[i];
        if (f.lit_mode && t == escape_code) {
            if (i + 1 >= p.end) {
                odd = true;  // its length lies past the part (only at the batch's end)
                break;
            }
            const std::uint32_t n = tokens[++i];
            odd |= n == 0 || n > literal_max_run;
            bits += 8ull * n;
            lit += n;
            continue;
        }
        odd |= t >= f.entries;
        bits += t < f.entries ? f.lens[t] : 0;
    }
    p.bits = bits;
    p.lit = lit;
    p.odd = odd;
}

// One token of a part into the accumulator: a literal run's bytes (the
// escape and its length, i moved past both) or the code's string; the
// string of the token 8 ahead prefetched.
[[gnu::always_inline]] inline void put_part_token(const frozen_decoder& f, const token* tokens,
                                                  std::uint64_t& i, std::uint64_t end, bit_acc& a,
                                                  std::uint8_t* out, const std::uint8_t*& lit) {
    const std::uint32_t t = tokens[i];
    if (f.lit_mode && t == escape_code) {
        const std::uint32_t n = tokens[++i];
        bit_output o = acc_stop(a, out);
        bo_put_bytes(o, lit, n);
        lit += n;
        a = acc_start(o);
        return;
    }
    if (i + 8 < end) __builtin_prefetch(f.rows + std::size_t{tokens[i + 8]} * f.stride);
    acc_put(a, f.rows + std::size_t{t} * f.stride, f.lens[t]);
}

// Pass B: the part's output into its own buffer, from bit p.at % 8.
inline void write(const frozen_decoder& f, const token* tokens, frozen_decoder::part& p) {
    const unsigned r = static_cast<unsigned>(p.at & 7);
    const std::uint64_t bytes = (r + p.bits + 7) / 8 + output_slack;
    if (p.out_cap < bytes) {
        p.out.reset(alloc_array<std::uint8_t>(bytes));
        p.out_cap = bytes;
    }
    std::uint8_t* const out = p.out.get();
    std::memset(out, 0, bytes);
    bit_acc a = acc_start(bit_output{out, r});
    const std::uint8_t* lit = f.lit_buf + p.lit_at;
    for (std::uint64_t i = p.begin; i < p.end; ++i)
        put_part_token(f, tokens, i, p.end, a, out, lit);
    (void)acc_stop(a, out);
}

// Bytes a part writes at offsets in one piece: its buffer stays in malloc'd
// pages, reused from batch to batch.
inline constexpr std::uint64_t part_piece_bytes = std::uint64_t{192} << 10;

// Pass B where the output takes bytes at their offsets (a file, or the
// whole output in memory): the part's output a piece at a time through its
// buffer to emit(offset, bytes, n), all but the byte it shares with the
// part before (p.first, when the part begins inside a byte) and its last
// partial byte (p.last).
template <class Emit>
void write_at(const frozen_decoder& f, const token* tokens, frozen_decoder::part& p, Emit emit) {
    const unsigned r = static_cast<unsigned>(p.at & 7);
    const std::uint64_t base = p.at >> 3;
    const std::uint64_t cap = part_piece_bytes + literal_max_run + 2 * output_slack;
    if (p.out_cap < cap) {
        p.out.reset(alloc_zeroed<std::uint8_t>(cap));
        p.out_cap = cap;
    } else {
        std::memset(p.out.get(), 0, cap);
    }
    std::uint8_t* const out = p.out.get();
    std::uint64_t done = 0;  // bytes of the part handed on, the shared one included
    auto flush = [&](std::uint64_t whole) {
        std::uint64_t from = 0;
        if (done == 0 && r != 0 && whole > 0) {
            p.first = out[0];
            from = 1;
        }
        if (whole > from) emit(base + done + from, out + from, whole - from);
        done += whole;
        std::memset(out, 0, whole);
    };
    bit_acc a = acc_start(bit_output{out, r});
    const std::uint8_t* lit = f.lit_buf + p.lit_at;
    for (std::uint64_t i = p.begin; i < p.end; ++i) {
        put_part_token(f, tokens, i, p.end, a, out, lit);
        if (static_cast<std::uint64_t>(a.at - out) >= part_piece_bytes) {
            // The bytes before the current word are complete, and the word
            // moves to the front in its register (a literal run leaves a copy
            // of it in the buffer, cleared here: from the word on the buffer
            // must be zero).
            const std::uint64_t whole = static_cast<std::uint64_t>(a.at - out);
            const std::uint64_t word = a.acc;
            flush(whole);
            // After a literal run the word is in the buffer as well.
            std::memset(out + whole, 0, 8);
            a.at = out;
            a.acc = word;
        }
    }
    const bit_output o = acc_stop(a, out);
    const std::uint64_t whole = o.bitpos >> 3;
    p.last = (o.bitpos & 7) ? out[whole] : 0;
    flush(whole);
}

}  // namespace frozen_decode_detail

// Decodes whole batches of the tokens from s.ti on while a batch pays and
// holds nothing out of the ordinary. A batch ends before the stream's last
// token (which ends the output of a sound stream) and after a token that
// ends a step. `win`/`win_begin` are the feed's window as the decoder's
// loop holds it, with s.ti at its last token or past it. Returns false when
// the source failed (the reader reports why); else the feed is left so that
// the loop goes on at s.ti: its window holds the tokens from s.ti to
// feed.end (a batch handed back whole, or the tokens after the last step
// that a batch finished).
inline bool decode_frozen_batches(frozen_decoder& f, token_feed& feed, frozen_decode_state& s,
                                  const token*& win, std::uint64_t& win_begin) {
    using namespace frozen_decode_detail;
    const std::uint64_t total = feed.total;
    const std::uint64_t threads = static_cast<std::uint64_t>(pool_threads(f.pool));
    const bool fed = feed_is_fed(feed);
    for (;;) {
        // A stream whose source knows its tail (every token from a point on
        // the same) is left to the loop, which judges the tail at once.
        if (total - s.ti < 2 * frozen_part_min + 1 || feed.tail_from != feed_no_tail) return true;
        std::uint64_t m = total - s.ti - 1;
        if (m > threads * frozen_part_max) m = threads * frozen_part_max;
        std::uint64_t nparts = m / frozen_part_min;
        if (nparts > threads) nparts = threads;
        if (nparts < 2) return true;
        // The batch: tokens s.ti .. s.ti + m.
        const token* tokens;
        if (fed) {
            if (f.batch_cap < m) {
                f.batch.reset(alloc_array<token>(m));
                f.batch_cap = m;
            }
            token* b = f.batch.get();
            // The window's tokens from s.ti on, then the source's.
            std::uint64_t have = 0;
            for (std::uint64_t i = s.ti; i < feed.end && have < m; ++i)
                b[have++] = win[i - win_begin];
            const bool ok = feed.next(feed.source, b + have, m - have);
            feed.window = b;
            feed.begin = s.ti;
            feed.end = s.ti + m;
            win = b;
            win_begin = s.ti;
            if (!ok) return false;
            tokens = b;
            if (feed.tail_from != feed_no_tail) return true;
        } else {
            feed.end = s.ti + m;
            tokens = win + (s.ti - win_begin);
        }
        if (s.ti >= feed.report_at) feed.report_at = progress_report(feed.meter, s.ti);
        // The batch's steps end at n: the token before it is no 2.
        std::uint64_t n = m;
        if (f.lit_mode)
            while (n > 0 && tokens[n - 1] == escape_code) --n;
        if (n < m / 2) return true;

        // Parts that begin a step.
        if (f.parts.size() < nparts) f.parts.resize(nparts);
        std::uint64_t from = 0;
        for (std::uint64_t k = 0; k < nparts; ++k) {
            std::uint64_t to = k + 1 == nparts ? n : (k + 1) * (n / nparts);
            if (f.lit_mode)
                while (to < n && tokens[to - 1] == escape_code) ++to;
            if (to < from) to = from;
            f.parts[k].begin = from;
            f.parts[k].end = to;
            from = to;
        }
        pool_run(f.pool, nparts, [&](std::uint64_t k) { measure(f, tokens, f.parts[k]); });
        std::uint64_t at = s.produced, lit_at = s.lit_pos;
        bool odd = false;
        for (std::uint64_t k = 0; k < nparts; ++k) {
            frozen_decoder::part& p = f.parts[k];
            odd |= p.odd;
            p.at = at;
            p.lit_at = lit_at;
            at += p.bits;
            lit_at += p.lit;
        }
        // The output's end within the batch, or literal bytes it lacks.
        if (odd || at >= f.input_bits || lit_at > f.lit_len) return true;
        output_drain& d = *f.drain;
        if (!d.sink || d.sink->put_at) {
            // Each part writes its bytes at their offsets itself; the bytes
            // two parts share are put together here.
            std::uint8_t* const out = s.o.out;
            std::uint8_t carry;
            if (d.sink) {
                s.o = bo_drain(s.o, d);
                carry = out[0];
            } else {
                carry = out[s.o.bitpos >> 3];
            }
            auto emit = [&](std::uint64_t byte, const std::uint8_t* b, std::uint64_t len) {
                if (d.sink)
                    sink_put_at(*d.sink, byte, b, len);
                else
                    std::memcpy(out + byte, b, len);
            };
            pool_run(f.pool, nparts,
                     [&](std::uint64_t k) { write_at(f, tokens, f.parts[k], emit); });
            for (std::uint64_t k = 0; k < nparts; ++k) {
                const frozen_decoder::part& p = f.parts[k];
                if (p.at & 7) {
                    const std::uint8_t joined = static_cast<std::uint8_t>(carry | p.first);
                    emit(p.at >> 3, &joined, 1);
                }
                carry = p.last;
            }
            if (d.sink) {
                d.done = at >> 3;
                d.sink->move_to(d.sink->context, d.done);
                out[0] = carry;
                s.o.bitpos = at & 7;
            } else {
                out[at >> 3] = carry;
                s.o.bitpos = at;
            }
            s.ti += n;
            s.produced = at;
            s.lit_pos = lit_at;
            input_cursor_move(*f.lit_cursor, s.lit_pos);
            continue;
        }
        pool_run(f.pool, nparts, [&](std::uint64_t k) { write(f, tokens, f.parts[k]); });

        // The parts in order into the output, each first byte joined with the
        // partial byte before it.
        std::uint8_t* const out = s.o.out;
        std::uint64_t emitted;
        if (d.sink) {
            s.o = bo_drain(s.o, d);
            emitted = 0;
        } else {
            emitted = s.o.bitpos >> 3;
        }
        std::uint8_t carry = out[emitted];
        for (std::uint64_t k = 0; k < nparts; ++k) {
            frozen_decoder::part& p = f.parts[k];
            const unsigned r = static_cast<unsigned>(p.at & 7);
            std::uint8_t* const b = p.out.get();
            b[0] |= carry;
            const std::uint64_t whole = (r + p.bits) / 8;
            if (d.sink) {
                sink_put(*d.sink, b, whole);
                d.done += whole;
            } else {
                std::memcpy(out + emitted, b, whole);
                emitted += whole;
            }
            carry = b[whole];
        }
        if (d.sink) {
            out[0] = carry;
            s.o.bitpos = at & 7;
        } else {
            out[emitted] = carry;
            s.o.bitpos = at;
        }
        s.ti += n;
        s.produced = at;
        s.lit_pos = lit_at;
        input_cursor_move(*f.lit_cursor, s.lit_pos);
    }
}

}  // namespace bitlex

// A token stream handed to the token decoder, whole or in pieces.
//
// The decoder reads token i of the stream, for begin <= i < end, at
// window[i - begin]. A stream held in memory is one window over all its
// tokens and is never refilled. A fed stream (an entropy decoder's output)
// has a piece buffer `buf` of `cap` tokens and a source: when the decoder
// needs a token at or past `end` and the stream has more, feed_slide moves
// the tokens it still needs to the front of the buffer and asks the source
// for the next ones. So a reader touches one piece of tokens at a time, and a
// stream that goes wrong early is refused before the rest is decoded. A
// source that cannot give a piece (its coded data is corrupt) says so, and
// the decoder stops there; the reader then reports why.
//
// A feed with a progress meter reports, at each slide, the index of the token
// the decoder has reached (stage decode, positions in tokens). A stream held
// in memory is then handed over in windows of feed_meter_step tokens (the
// window still points at the whole array; only `end` moves), so that it is
// reported on too without a check in the decoder's loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "bitlex/decode_status.hpp"
#include "bitlex/token.hpp"
#include "core/progress_meter.hpp"

namespace bitlex {

inline constexpr std::uint64_t feed_no_tail = UINT64_MAX;

struct token_feed {
    const token* window = nullptr;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t total = 0;  // tokens in the whole stream
    // Fed streams only: the piece buffer (cap >= 2 when total >= 2) and the
    // source's calls, one per piece.
    token* buf = nullptr;
    std::uint64_t cap = 0;
    void* source = nullptr;
    // The next n tokens; false (and the n tokens zero) when the source fails.
    bool (*next)(void* source, token* out, std::uint64_t n) = nullptr;
    void (*restart)(void* source) = nullptr;  // back to the first token
    // A progress meter and the token index at which to report to it next.
    progress_meter* meter = nullptr;
    std::uint64_t report_at = progress_never;
    // A stream that ends in copies of one value, as a source may come to
    // know (an rANS state that can no longer change): every token from
    // `tail_from` on is `tail_value`, and `tail_status` is the source's
    // verdict on its coded data once they have all been taken.
    std::uint64_t tail_from = feed_no_tail;
    token tail_value = 0;
    decode_status tail_status = decode_status::ok;
};

inline constexpr std::uint64_t feed_meter_step = std::uint64_t{1} << 14;

// Sets a feed's tail: every token from `from` on is `value`.
inline void feed_set_tail(token_feed& f, std::uint64_t from, token value, decode_status status) {
    f.tail_from = from;
    f.tail_value = value;
    f.tail_status = status;
}

inline token_feed feed_of_array(const token* tokens, std::uint64_t count) {
    token_feed f;
    f.window = tokens;
    f.end = count;
    f.total = count;
    return f;
}

inline bool feed_is_fed(const token_feed& f) {
    return f.next != nullptr;
}

// Attaches a meter to a feed (before the decoder starts) and announces the
// decoding of its tokens into `out_bytes` bytes.
inline void feed_attach_meter(token_feed& f, progress_meter* meter, std::uint64_t out_bytes) {
    if (!meter) return;
    f.meter = meter;
    f.report_at = progress_begin(meter, progress_stage::decode, f.total, out_bytes);
    if (!feed_is_fed(f) && f.end > feed_meter_step) f.end = feed_meter_step;
}

// Makes the window begin at token `from` (begin <= from <= end) and hold as
// many of the following tokens as the buffer and the stream allow. Returns
// false when the source failed to give them.
inline bool feed_slide(token_feed& f, std::uint64_t from) {
    if (from >= f.report_at) f.report_at = progress_report(f.meter, from);
    if (!feed_is_fed(f)) {  // held in memory, stepped for a meter
        f.end = f.total - from > feed_meter_step ? from + feed_meter_step : f.total;
        return true;
    }
    // The window is the piece buffer, or a larger array of the caller's
    // that it was pointed at (frozen_decode.hpp).
    const std::uint64_t keep = f.end - from;
    if (keep != 0) std::memmove(f.buf, f.window + (from - f.begin), keep * sizeof(token));
    const std::uint64_t room = f.cap - keep;
    const std::uint64_t left = f.total - f.end;
    const std::uint64_t n = room < left ? room : left;
    const bool ok = f.next(f.source, f.buf + keep, n);
    f.window = f.buf;
    f.begin = from;
    f.end += n;
    return ok;
}

// Passes every token of a fed stream through `visit(const token*, n)` piece
// by piece until it returns true or the source fails, then restarts the
// stream with an empty window. Returns whether `visit` returned true.
template <typename Visit>
bool feed_scan(token_feed& f, Visit&& visit) {
    bool hit = false;
    for (std::uint64_t done = 0; done < f.total && !hit;) {
        const std::uint64_t n = f.total - done < f.cap ? f.total - done : f.cap;
        if (!f.next(f.source, f.buf, n)) break;
        hit = visit(static_cast<const token*>(f.buf), n);
        done += n;
    }
    f.restart(f.source);
    f.tail_from = feed_no_tail;
    f.window = f.buf;
    f.begin = 0;
    f.end = 0;
    return hit;
}

}  // namespace bitlex

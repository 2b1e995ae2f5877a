// ANS container writer and reader.
#include "entropy/ans_container.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"
#include "core/bit_writer.hpp"
#include "entropy/ans_coder.hpp"
#include "entropy/container_frame.hpp"
#include "entropy/leb128.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {

namespace cf = container_format;

namespace {

// A table entry: the gap to the previous used value and the scaled
// frequency, each a LEB128 number of at most 3 bytes (gaps below 2^16,
// frequencies at most 2^20).
inline constexpr std::uint64_t max_table_entry_bytes = 6;

// Tokens the writer codes between two releases of their pages (4 MiB).
inline constexpr std::uint64_t ans_piece_tokens = std::uint64_t{1} << 21;

// A reader's stream and model, handed to the token decoder as a feed; the
// stream bytes taken in are told to the input's owner.
// Once the decoder is caught (ans_caught) every later token is the lowest
// used value; the source then tells the feed so, with its verdict on the
// stream's end, which can no longer change.
struct ans_source {
    const std::uint8_t* stream;
    std::uint64_t stream_len;
    const ans_sym* syms;
    const token* values;
    const std::uint16_t* buckets;
    ans_reader r;
    input_cursor used;
    token_feed* feed = nullptr;
    std::uint64_t given = 0;  // tokens decoded so far
};

// The verdict on a stream once its last token is decoded: the whole stream
// read and the state back at 0, with no byte taken in at 0 on the way (which
// only bytes no writer wrote can make it do).
decode_status stream_end_status(const ans_reader& r, std::uint64_t stream_len) {
    using enum decode_status;
    if (r.pos != stream_len) return refuse(trailing_data);
    if (r.x != 0 || r.zero_refill) return refuse(bad_payload);
    return ok;
}

bool ans_source_next(void* source, token* out, std::uint64_t n) {
    ans_source& s = *static_cast<ans_source*>(source);
    ans_decode_some(s.r, s.stream, s.stream_len, n, s.syms, s.values, s.buckets, out);
    input_cursor_move(s.used, s.r.pos);
    s.given += n;
    if (s.feed->tail_from == feed_no_tail && ans_caught(s.r, s.stream_len, s.syms[0].freq))
        feed_set_tail(*s.feed, s.given, s.values[0], stream_end_status(s.r, s.stream_len));
    return true;  // any bits decode to tokens; the end state is checked afterwards
}

void ans_source_restart(void* source) {
    ans_source& s = *static_cast<ans_source*>(source);
    s.r = ans_decode_start(s.stream, s.stream_len);
    s.used.told = 0;
    s.given = 0;
}

// Whether a count of tokens beyond what the stream can pay for (`paid`) can
// be made up by the lowest used value at state 0 after the stream's end,
// which costs nothing: one-bit codes (0 and 1), each giving one bit, so that
// the output less the tokens is what the paid ones give beyond a bit each
// (at most lmax - 1 a code, 8 a literal byte); or, with literal escapes,
// escapes of two-byte runs, as many as the literal section holds. A lowest
// value above those is no code at the stream's first token.
bool free_tail_fits(const frame_header& h, token lowest, std::uint64_t paid) {
    if (lowest <= 1) {
        const std::uint64_t beyond = h.input_bits - h.token_count;
        const std::uint64_t per = static_cast<std::uint64_t>(h.options.lmax) - 1;
        const std::uint64_t lit_bits = 8 * h.lit_len;  // inside the file: no overflow
        if (per != 0 && paid > (UINT64_MAX - lit_bits) / per) return true;
        return beyond <= paid * per + lit_bits;
    }
    if (h.options.lit != 0 && lowest == escape_code) return h.token_count - paid <= h.lit_len + 1;
    return false;
}

}  // namespace

template <round_profile P>
written_container<P> compress_ans_mem(const std::uint8_t* input, std::uint64_t len,
                                      const codec_params<P>& params, progress_meter* meter,
                                      parse_trace* trace, const byte_sink* out, work_pool* pool) {
    // Everything below is released by its owner, also through an exception.
    writer_start<P> s = start_writer(input, len, params, entropy_stage::ans, meter, trace, pool);
    const std::uint64_t count = s.run.token_count;
    const std::uint64_t lit_len = s.run.lit_len;
    const std::int32_t distinct = s.distinct;

    // Tables over the values the run uses (token_span): a short run's are
    // small.
    const std::uint32_t span = s.span;
    owned_array<std::uint32_t> scaled(alloc_zeroed<std::uint32_t>(span > 0 ? span : 1));
    owned_array<std::uint32_t> cum(alloc_array<std::uint32_t>(span + 1));
    if (distinct > 0) ans_scale_freqs(s.freq.get(), count, scaled.get(), span);
    ans_cum_freq(scaled.get(), cum.get(), span);
    assert(count == 0 || cum.get()[span] == ans_total);

    // The tokens are coded a piece at a time from the last, and each piece's
    // pages go once it is coded: the stream grows as the tokens shrink.
    const std::uint64_t scratch_len = array_bytes(count, 3) + 16;
    owned_array<std::uint8_t> scratch(alloc_array<std::uint8_t>(scratch_len));
    token* const tokens = s.run.tokens.get();
    ans_encoder e = ans_encode_start(scratch_len);
    for (std::uint64_t end = count; end > 0;) {
        const std::uint64_t begin = end > ans_piece_tokens ? end - ans_piece_tokens : 0;
        ans_encode_some(e, tokens + begin, end - begin, scaled.get(), cum.get(), scratch.get());
        release_pages(tokens, begin * sizeof(token), end * sizeof(token));
        end = begin;
    }
    const std::uint64_t stream_start = ans_encode_end(e, scratch.get());
    const std::uint64_t stream_len = scratch_len - stream_start;

    // Room for the container: the largest header, the table at its largest,
    // the stream (its state included) and the literal section. Counted once
    // more as spare: the state's bytes, and with literal runs the lit_len
    // field. With a sink only the header and the table go through the
    // buffer; the stream and the literal section go to the sink from where
    // they are.
    const std::uint64_t table_bound =
        cf::max_header_bytes + max_table_entry_bytes * static_cast<std::uint64_t>(distinct);
    const std::uint64_t bound =
        table_bound + stream_len + lit_len + ans_state_bytes +
        (params.lit > 0 ? static_cast<std::uint64_t>(cf::lit_len_bytes) : 0);
    const std::uint32_t* const freq = scaled.get();
    return write_container<3>(
        s, cf::ans_letter, params, len * 8, out, table_bound, bound,
        [freq](std::uint32_t v) { return freq[v] != 0; },
        [freq](std::uint32_t v, std::uint8_t* dst) { return leb128_write(freq[v], dst); },
        [&](bit_writer& w) { bw_put_bytes(w, scratch.get() + stream_start, stream_len); });
}

template <round_profile P>
decoded decompress_ans_mem(const std::uint8_t* data, std::uint64_t len, progress_meter* meter,
                           const reader_io& io) {
    using enum decode_status;
    // Table and stream lie between the header and the literal section. A
    // table entry's field is the scaled frequency, a LEB128 number. The
    // entries come in value order, so they are the ranks of the decoder's
    // tables as they stand, each starting at the sum of those before it.
    owned_array<ans_sym> syms;
    owned_array<token> values;
    std::uint32_t distinct = 0;
    std::uint64_t sum = 0;
    reader_start rs;
    auto read_freq = [data](std::uint64_t& at, std::uint64_t end, std::uint64_t& f) {
        return leb128_read(data, end, &at, &f);
    };
    auto take_freq = [&](std::uint32_t value, std::uint64_t f) {
        if (f < 1 || f > ans_total) return refuse(bad_table);
        // A start past 2^20 belongs to a table that is refused below.
        syms.get()[distinct] =
            ans_sym{static_cast<std::uint32_t>(f), static_cast<std::uint32_t>(sum)};
        values.get()[distinct] = static_cast<token>(value);
        ++distinct;
        sum += f;
        return ok;
    };
    auto prepare = [&](std::uint32_t entries) {
        syms.reset(alloc_array<ans_sym>(ans_syms_len(entries)));
        values.reset(alloc_array<token>(entries));
    };
    if (const decode_status s = start_reader<P>(data, len, cf::ans_letter, rs, read_freq, take_freq,
                                                prepare, io.max_output);
        s != ok)
        return s;
    const frame_header& h = rs.h;
    const std::uint64_t stream_end = rs.section_end;
    const std::uint64_t pos = rs.pos;
    // The frame allows a table only with tokens, and then the frequencies
    // must fill the scale exactly.
    if (h.token_count != 0 && sum != ans_total) return refuse(bad_table);
    if (stream_end - pos < ans_state_bytes) return refuse(truncated);
    const std::uint8_t* const stream = data + pos;
    const std::uint64_t stream_len = stream_end - pos;
    const ans_reader start = ans_decode_start(stream, stream_len);

    // The decoder ends where the encoder started: the whole stream read and
    // the state back at 0, with no byte taken in at 0 on the way (which only
    // bytes no writer wrote can make it do). A stream of no tokens is that
    // state alone.
    if (h.token_count == 0) {
        if (const decode_status s = stream_end_status(start, stream_len); s != ok) return s;
        token_feed feed = feed_of_array(nullptr, 0);
        return finish_frame<P>(h, data, len, feed, meter, io);
    }

    // Every token the stream pays for costs it at least the cheapest
    // value's share of its bits (ans_token_bound); a count beyond that is
    // refused before room is reserved for it, unless the lowest value at
    // the stream's end can make it up (free_tail_fits), in which case the
    // token decoder holds that tail to the output bit for bit.
    std::uint32_t f_max = 0;
    for (std::uint32_t k = 0; k < distinct; ++k) f_max = std::max(f_max, syms.get()[k].freq);
    const std::uint64_t paid = ans_token_bound(stream_len, f_max, syms.get()[0].freq);
    if (h.token_count > paid && !free_tail_fits(h, values.get()[0], paid)) return refuse(truncated);

    // The tokens go through windows of at most token_window tokens: the memory
    // touched stays small whatever the count, and a stream that goes wrong is
    // refused at the token that shows it. The frame admits no more tokens
    // than output bits, and every step of the token decoder produces at least
    // one bit per token, so a one-value stream (4 bytes for any count) cannot
    // make the reader loop over a count that the output could never use.
    windowed_tokens w;
    ans_source src{
        stream, stream_len, nullptr, nullptr, nullptr, start, input_cursor_at(io.in, stream)};
    start_windowed_tokens(w, h.token_count, &src, ans_source_next, ans_source_restart);
    src.feed = &w.feed;
    owned_array<std::uint16_t> buckets(alloc_array<std::uint16_t>(ans_buckets));
    ans_finish_ranks(syms.get(), distinct, buckets.get());
    src.syms = syms.get();
    src.values = values.get();
    src.buckets = buckets.get();
    decoded out = finish_frame<P>(h, data, len, w.feed, meter, io);
    if (!out.ok()) return out;
    // The token decoder used every token, so the source has decoded them all.
    if (const decode_status end = stream_end_status(src.r, stream_len); end != ok) return end;
    return out;
}

#define BITLEX_INSTANTIATE(P)                                                                      \
    template written_container<P> compress_ans_mem<P>(const std::uint8_t*, std::uint64_t,          \
                                                      const codec_params<P>&, progress_meter*,     \
                                                      parse_trace*, const byte_sink*, work_pool*); \
    template decoded decompress_ans_mem<P>(const std::uint8_t*, std::uint64_t, progress_meter*,    \
                                           const reader_io&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

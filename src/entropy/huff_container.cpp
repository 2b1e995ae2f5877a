// Huffman container writer and reader.
#include "entropy/huff_container.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "bitlex/alloc.hpp"
#include "core/bit_writer.hpp"
#include "entropy/container_frame.hpp"
#include "entropy/huffman.hpp"
#include "entropy/leb128.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {

namespace cf = container_format;

namespace {

// The canonical code's tables, sized for the whole alphabet; a run fills
// and reads only the values below its token_span.
struct huff_tables {
    std::uint8_t code_len[token_alphabet];
    std::int32_t codes[token_alphabet];
    std::uint32_t len_count[huff_max_len + 1];
    std::uint32_t first_code[huff_max_len + 1];
    std::uint32_t first_index[huff_max_len + 1];
};

// A reader's payload, handed to the token decoder as a feed; the payload
// bytes its tokens have taken are told to the input's owner.
struct huff_source {
    huff_reader r;
    input_cursor used;
    work_pool* pool;
};

bool huff_source_next(void* source, token* out, std::uint64_t n) {
    huff_source& s = *static_cast<huff_source*>(source);
    const bool ok = huff_decode_some_parallel(s.r, out, n, s.pool);
    input_cursor_move(s.used, huff_bits_used(s.r) / 8);
    return ok;
}

void huff_source_restart(void* source) {
    huff_source& s = *static_cast<huff_source*>(source);
    huff_reader_restart(s.r);
    s.used.told = 0;
}

// Tokens a thread codes at a time in the payload's parallel passes.
constexpr std::uint64_t payload_part_tokens = std::uint64_t{1} << 18;

// The payload: each token's code (bw_put_table), then the last byte padded
// (bw_finish). A pool's threads take batches of parts: the bits of each
// part are summed, then each part is coded into a buffer of its own from
// the bit where it begins (so that its bytes are those of the payload), and
// the parts go to the writer in order, the byte two parts share put
// together from both.
void put_payload(bit_writer& w, const token* tokens, std::uint64_t count, const std::int32_t* codes,
                 const std::uint8_t* lens, work_pool* pool) {
    const std::uint64_t threads = static_cast<std::uint64_t>(pool_threads(pool));
    if (threads < 2 || count < 2 * payload_part_tokens) {
        bw_put_table(w, tokens, count, codes, lens);
        bw_finish(w);
        return;
    }
    struct part {
        std::uint64_t from = 0, to = 0, bits = 0;
        unsigned r = 0;
        owned_array<std::uint8_t> out;
        std::uint64_t cap = 0;
    };
    std::vector<part> parts(threads);
    // The payload starts on a byte (the table is whole bytes); `carry` holds
    // the bits of the last part's byte that the next part's first one
    // completes.
    assert(w.nbits == 0);
    std::uint8_t carry = 0;
    unsigned carry_bits = 0;
    for (std::uint64_t at = 0; at < count;) {
        std::uint64_t n = count - at;
        std::uint64_t nparts = (n + payload_part_tokens - 1) / payload_part_tokens;
        if (nparts > threads) nparts = threads;
        if (n > nparts * payload_part_tokens) n = nparts * payload_part_tokens;
        for (std::uint64_t k = 0; k < nparts; ++k) {
            parts[k].from = at + n * k / nparts;
            parts[k].to = at + n * (k + 1) / nparts;
        }
        pool_run(pool, nparts, [&](std::uint64_t k) {
            std::uint64_t bits = 0;
            for (std::uint64_t i = parts[k].from; i < parts[k].to; ++i) bits += lens[tokens[i]];
            parts[k].bits = bits;
        });
        unsigned r = carry_bits;
        for (std::uint64_t k = 0; k < nparts; ++k) {
            parts[k].r = r;
            r = static_cast<unsigned>((r + parts[k].bits) & 7);
        }
        pool_run(pool, nparts, [&](std::uint64_t k) {
            part& p = parts[k];
            const std::uint64_t bytes = (p.r + p.bits + 7) / 8 + 8;
            if (p.cap < bytes) {
                p.out.reset(alloc_array<std::uint8_t>(bytes));
                p.cap = bytes;
            }
            std::uint8_t* dst = p.out.get();
            std::uint64_t acc = 0;
            std::uint32_t nbits = p.r;  // the bits before the part, as zeros
            for (std::uint64_t i = p.from; i < p.to; ++i) {
                const std::uint32_t len = lens[tokens[i]];
                acc = acc << len | static_cast<std::uint32_t>(codes[tokens[i]]);
                nbits += len;
                if (nbits >= 8) {
                    nbits -= 8;
                    *dst++ = static_cast<std::uint8_t>(acc >> nbits);
                    if (nbits >= 8) {
                        nbits -= 8;
                        *dst++ = static_cast<std::uint8_t>(acc >> nbits);
                    }
                }
            }
            *dst = static_cast<std::uint8_t>(nbits ? acc << (8 - nbits) : 0);
        });
        for (std::uint64_t k = 0; k < nparts; ++k) {
            part& p = parts[k];
            std::uint8_t* b = p.out.get();
            b[0] |= carry;
            const std::uint64_t whole = (p.r + p.bits) / 8;
            bw_put_bytes(w, b, whole);
            carry = b[whole];
            carry_bits = static_cast<unsigned>((p.r + p.bits) & 7);
        }
        at += n;
    }
    if (carry_bits) bw_put_bytes(w, &carry, 1);
}

}  // namespace

template <round_profile P>
written_container<P> compress_huff_mem(const std::uint8_t* input, std::uint64_t len,
                                       const codec_params<P>& params, progress_meter* meter,
                                       parse_trace* trace, const byte_sink* out, work_pool* pool) {
    // Everything below is released by its owner, also through an exception.
    writer_start<P> s = start_writer(input, len, params, entropy_stage::huff, meter, trace, pool);
    const token* const tokens = s.run.token_data();
    const std::uint64_t count = s.run.token_count;
    const std::int32_t distinct = s.distinct;

    // From the system allocator rather than a mapping of its own: a short
    // run touches a few of its pages only, and no huge page is cleared for
    // them.
    const std::unique_ptr<huff_tables> tables = std::make_unique_for_overwrite<huff_tables>();
    huff_tables* const t = tables.get();
    std::int32_t used = 0;
    huff_code_lengths(s.freq.get(), t->code_len, &used, s.span);
    owned_array<std::int32_t> sorted(alloc_array<std::int32_t>(used > 0 ? used : 1));
    huff_canonical(t->code_len, t->codes, t->len_count, t->first_code, t->first_index, sorted.get(),
                   s.span);

    // With a sink: codes of at most 16 bits, table entries of at most 4
    // bytes; the literal section passes by the buffer.
    const std::uint64_t sink_bound =
        cf::max_header_bytes + 4 * static_cast<std::uint64_t>(distinct) + 2 * count + 8;
    return write_container<1>(
        s, cf::huff_letter, params, len * 8, out, sink_bound, 0,
        [t](std::uint32_t v) { return t->code_len[v] != 0; },
        [t](std::uint32_t v, std::uint8_t* dst) {
            dst[0] = t->code_len[v];
            return 1;
        },
        [&](bit_writer& w) { put_payload(w, tokens, count, t->codes, t->code_len, pool); });
}

template <round_profile P>
decoded decompress_huff_mem(const std::uint8_t* data, std::uint64_t len, progress_meter* meter,
                            const reader_io& io) {
    using enum decode_status;
    // Table and payload lie between the header and the literal section; the
    // payload runs from the table's end to the literal section. A table
    // entry's field is the code length, one byte. The used values arrive in
    // ascending order: they and their lengths are kept as a list, from which
    // the canonical tables follow without a sweep of the alphabet.
    reader_start rs;
    owned_array<token> used_values;
    owned_array<std::uint8_t> used_lens;
    std::uint32_t used = 0;
    auto read_len = [data](std::uint64_t& at, std::uint64_t end, std::uint64_t& l) {
        if (at >= end) return refuse(truncated);
        l = data[at++];
        return ok;
    };
    auto take_len = [&](std::uint32_t value, std::uint64_t l) {
        if (l < 1 || l > huff_max_len) return refuse(bad_table);
        used_values.get()[used] = static_cast<token>(value);
        used_lens.get()[used] = static_cast<std::uint8_t>(l);
        ++used;
        return ok;
    };
    auto make_room = [&](std::uint32_t entries) {
        used_values.reset(alloc_array<token>(entries ? entries : 1));
        used_lens.reset(alloc_array<std::uint8_t>(entries ? entries : 1));
    };
    if (const decode_status s = start_reader<P>(data, len, cf::huff_letter, rs, read_len, take_len,
                                                make_room, io.max_output);
        s != ok)
        return s;
    const frame_header& h = rs.h;
    const std::uint64_t payload_end = rs.section_end;
    const std::uint64_t pos = rs.pos;
    std::uint32_t len_count[huff_max_len + 1], first_code[huff_max_len + 1],
        first_index[huff_max_len + 1];
    owned_array<std::int32_t> sorted(alloc_array<std::int32_t>(used ? used : 1));
    huff_canonical_of_used(used_values.get(), used_lens.get(), used, len_count, first_code,
                           first_index, sorted.get());
    used_values.reset();
    used_lens.reset();

    const std::uint64_t payload_len = payload_end - pos;
    // Every token costs at least the shortest code's bits: a count of more
    // tokens than the payload's bits can pay for (a damaged size) is refused
    // before anything is decoded, as the payload would be once read to its
    // end.
    std::uint32_t shortest = 1;
    while (shortest < huff_max_len && len_count[shortest] == 0) ++shortest;
    if (payload_len <= UINT64_MAX / 8 && h.token_count > payload_len * 8 / shortest)
        return refuse(truncated);
    huff_source src{huff_reader{}, input_cursor_at(io.in, data + pos), io.pool};
    huff_reader& r = src.r;
    struct reader_guard {
        huff_reader& r;
        ~reader_guard() { huff_reader_free(r); }
    } r_guard{r};
    if (const decode_status s =
            huff_reader_start(r, len_count, first_code, first_index, sorted.get(), data + pos,
                              payload_len, h.token_count);
        s != ok)
        return s;
    sorted.reset();

    // The payload's own verdict once all its tokens are decoded: the first
    // token that failed, or else its end. The writer ends the payload with
    // the byte that holds the last code bit, zero-padded; an empty stream has
    // an empty payload.
    auto payload_verdict = [&]() -> decode_status {
        token sink[256];
        while (r.failure == ok && r.decoded < r.count) {
            const std::uint64_t n = std::min<std::uint64_t>(r.count - r.decoded, std::size(sink));
            huff_decode_some(r, sink, n);
        }
        if (r.failure != ok) return r.failure;
        const std::uint64_t left_bits = payload_len * 8 - huff_bits_used(r);
        if (left_bits >= 8) return refuse(trailing_data);
        if (left_bits > 0 && (data[payload_end - 1] & ((1u << left_bits) - 1)) != 0)
            return refuse(bad_payload);
        return ok;
    };
    if (h.token_count == 0) {
        if (const decode_status s = payload_verdict(); s != ok) return s;
        token_feed feed = feed_of_array(nullptr, 0);
        return finish_frame<P>(h, data, len, feed, meter, io);
    }

    // The token decoder takes the tokens in windows of at most token_window,
    // decoded as it reaches them, so that they stay in the cache. A payload
    // that fails is refused for its own reason, as if it had been decoded
    // before the token decoder ran: whatever the token decoder found (a bad
    // token, or no memory for the output), the payload's failure comes first.
    windowed_tokens w;
    start_windowed_tokens(w, h.token_count, &src, huff_source_next, huff_source_restart);
    decoded out;
    try {
        out = finish_frame<P>(h, data, len, w.feed, meter, io);
    } catch (const std::bad_alloc&) {
        if (const decode_status v = payload_verdict(); v != ok) return v;
        throw;
    }
    if (const decode_status v = payload_verdict(); v != ok) return v;
    return out;
}

#define BITLEX_INSTANTIATE(P)                                                                      \
    template written_container<P> compress_huff_mem<P>(                                            \
        const std::uint8_t*, std::uint64_t, const codec_params<P>&, progress_meter*, parse_trace*, \
        const byte_sink*, work_pool*);                                                             \
    template decoded decompress_huff_mem<P>(const std::uint8_t*, std::uint64_t, progress_meter*,   \
                                            const reader_io&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

// Container frame: header writing and reading, shared by both coders.
#include "entropy/container_frame.hpp"

#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/bits.hpp"
#include "tokens/token_decoder.hpp"

namespace bitlex {

namespace cf = container_format;

namespace {

template <round_profile P>
cf::layout writer_layout(const codec_params<P>& p) {
    if (p.lit <= 0) return cf::layout::plain;
    if constexpr (P.round >= facts_of(option_field::stale).round) {
        if (p.stale > 0) return cf::round_layout(P.round);
    }
    return cf::layout::literal;
}

}  // namespace

namespace {

// Pieces of a stream that a pool's threads take: at least piece_tokens
// tokens each, one per thread at most.
constexpr std::uint64_t piece_tokens = std::uint64_t{1} << 18;

std::uint64_t pieces_of(const work_pool* pool, std::uint64_t count) {
    const std::uint64_t threads = static_cast<std::uint64_t>(pool_threads(pool));
    const std::uint64_t n = count / piece_tokens;
    return n < threads ? (n ? n : 1) : threads;
}

std::uint32_t token_or(const token* tokens, std::uint64_t count) {
    // The OR of the values bounds the largest (and vectorises, where a
    // running maximum of 16-bit values does not on the baseline target);
    // the sweeps lose at most the values between the two.
    std::uint32_t any = 0;
    for (std::uint64_t i = 0; i < count; ++i) any |= tokens[i];
    return any;
}

}  // namespace

std::uint32_t token_span(const token* tokens, std::uint64_t count, work_pool* pool) {
    const std::uint64_t pieces = pieces_of(pool, count);
    std::uint32_t any = 0;
    if (pieces == 1) {
        any = token_or(tokens, count);
    } else {
        std::vector<std::uint32_t> part(pieces, 0);
        pool_run(pool, pieces, [&](std::uint64_t k) {
            const std::uint64_t from = count * k / pieces, to = count * (k + 1) / pieces;
            part[k] = token_or(tokens + from, to - from);
        });
        for (const std::uint32_t p : part) any |= p;
    }
    return count ? any + 1 : 0;
}

void count_tokens(const token* tokens, std::uint64_t count, std::uint32_t* token_freq,
                  std::int32_t* distinct, std::uint32_t span, work_pool* pool) {
    std::memset(token_freq, 0, sizeof(std::uint32_t) * span);
    const std::uint64_t pieces = pieces_of(pool, count);
    if (pieces == 1) {
        for (std::uint64_t i = 0; i < count; ++i) {
            assert(tokens[i] < span);
            token_freq[tokens[i]] += 1;
        }
    } else {
        // Piece 0 counts into token_freq, the others into tables of their own.
        std::vector<owned_array<std::uint32_t>> tables(pieces);
        pool_run(pool, pieces, [&](std::uint64_t k) {
            std::uint32_t* f = token_freq;
            if (k > 0) {
                tables[k].reset(alloc_zeroed<std::uint32_t>(span));
                f = tables[k].get();
            }
            const std::uint64_t from = count * k / pieces, to = count * (k + 1) / pieces;
            for (std::uint64_t i = from; i < to; ++i) {
                assert(tokens[i] < span);
                f[tokens[i]] += 1;
            }
        });
        pool_run(pool, pieces, [&](std::uint64_t k) {
            const std::uint32_t from = static_cast<std::uint32_t>(span * k / pieces),
                                to = static_cast<std::uint32_t>(span * (k + 1) / pieces);
            for (std::uint64_t j = 1; j < pieces; ++j) {
                const std::uint32_t* f = tables[j].get();
                for (std::uint32_t v = from; v < to; ++v) token_freq[v] += f[v];
            }
        });
    }
    std::int32_t n = 0;
    for (std::uint32_t v = 0; v < span; ++v) n += token_freq[v] != 0;
    *distinct = n;
}

double token_entropy(const std::uint32_t* token_freq, std::uint64_t count, std::uint32_t span) {
    double h = 0.0;
    if (count == 0) return h;
    for (std::uint32_t v = 0; v < span; ++v) {
        // An unused value has to be skipped: log(0) is minus infinity, and 0 times that is NaN,
        // which would spoil the whole sum.
        if (token_freq[v] == 0) continue;
        double p = static_cast<double>(token_freq[v]) / static_cast<double>(count);
        // The divisor is ln 2, which turns the natural logarithm into bits. Counts of 3 and 1 in 4
        // tokens add 0.75 * 0.415 and 0.25 * 2, about 0.811 bits per token.
        h -= p * (std::log(p) / 0.6931471805599453);
    }
    return h;
}

template <round_profile P>
std::uint64_t write_frame_header(std::uint8_t* dst, char coder_letter,
                                 const codec_params<P>& params, std::uint64_t input_bits,
                                 std::uint64_t token_count, std::uint64_t lit_len,
                                 std::int32_t distinct) {
    const cf::layout lay = writer_layout(params);
    header_values v;
    v.options = options_of(params);
    v.figure(header_item::input_bits) = input_bits;
    v.figure(header_item::token_count) = token_count;
    v.figure(header_item::lit_len) = lit_len;
    v.figure(header_item::distinct) = static_cast<std::uint64_t>(distinct);
    dst[0] = cf::magic_prefix[0];
    dst[1] = cf::magic_prefix[1];
    dst[2] = static_cast<std::uint8_t>(cf::layout_letter[static_cast<int>(lay)]);
    dst[3] = static_cast<std::uint8_t>(coder_letter);
    return cf::magic_bytes +
           write_header_slots(dst + cf::magic_bytes, cf::header_list, static_cast<int>(lay), v);
}

template <round_profile P>
decode_status read_frame_header(const std::uint8_t* data, std::uint64_t len, char coder_letter,
                                frame_header& h) {
    using enum decode_status;
    if (len < 4) return refuse(truncated);
    if (data[0] != cf::magic_prefix[0] || data[1] != cf::magic_prefix[1] ||
        data[3] != static_cast<std::uint8_t>(coder_letter))
        return refuse(bad_magic);
    if (!cf::layout_read_by(data[2], P.round, h.layout)) return refuse(bad_magic);
    const int lay = static_cast<int>(h.layout);
    h.header_len = cf::header_bytes[lay];
    if (len < h.header_len) return refuse(truncated);
    header_values v;
    read_header_slots(data + cf::magic_bytes, cf::header_list, lay, v);
    coding_options& o = h.options;
    o = v.options;
    if (!header_slots_pass(cf::header_list, lay, o, read_rule::in_range)) return refuse(bad_header);
    const bool lit_mode = h.layout != cf::layout::plain;
    o.lit = lit_mode ? 1 : 0;
    o.ent = coder_letter == cf::huff_letter ? entropy_stage::huff : entropy_stage::ans;
    h.input_bits = v.figure(header_item::input_bits);
    h.token_count = v.figure(header_item::token_count);
    // A writer stores whole bytes, and every token it writes gives at least
    // one bit of output.
    if (h.input_bits % 8 != 0 || h.token_count > h.input_bits) return refuse(bad_header);
    h.lit_len = v.figure(header_item::lit_len);  // 0 in the plain layout
    if (h.lit_len > len - h.header_len) return refuse(truncated);
    // A code token gives at most lmax bits of output and a literal byte 8:
    // a header that claims more output than its tokens and literal section
    // can give (a damaged size) is refused before the output is reserved.
    // The literal section lies inside the file, so 8 * lit_len cannot
    // overflow; the tokens' reach is capped where it would.
    const std::uint64_t lmax_bits = static_cast<std::uint64_t>(o.lmax);
    if (h.token_count <= (UINT64_MAX - 8 * h.lit_len) / lmax_bits &&
        h.input_bits > h.token_count * lmax_bits + 8 * h.lit_len)
        return refuse(bad_header);
    const std::uint64_t distinct = v.figure(header_item::distinct);
    // A stream without tokens has no table.
    if (h.token_count == 0 && distinct != 0) return refuse(bad_table);
    h.table_entries =
        distinct == 0 && h.token_count != 0 ? token_alphabet : static_cast<std::uint32_t>(distinct);
    // The staleness window is never 0 (a larger one than the gate keeps is
    // taken as the largest).
    if (!header_slots_pass(cf::header_list, lay, o, read_rule::nonzero)) return refuse(bad_header);
    // A program cannot decode faithfully what it has no field for (a
    // first-round program and a container that learns).
    if (!header_slots_in_round(cf::header_list, lay, o, P.round)) return refuse(bad_header);
    return ok;
}

template <round_profile P>
decoded finish_frame(const frame_header& h, const std::uint8_t* data, std::uint64_t len,
                     token_feed& tokens, progress_meter* meter, const reader_io& io) {
    // h must come from a successful read_frame_header over the same data and len; otherwise len -
    // lit_len below could wrap.
    const codec_params<P> params = codec_params_of<P>(h.options);
    const std::uint8_t* lit = h.lit_len != 0 ? data + (len - h.lit_len) : nullptr;
    // The meter is attached before decoding starts and gets the output size in bytes; the division
    // is exact because the header check refuses partial bytes.
    feed_attach_meter(tokens, meter, h.input_bits / 8);
    // Success here does not show that the coded stream ended properly: decompress_ans_mem checks
    // its end state after this returns.
    return std::move(
        decompress_tokens<P>(tokens, h.input_bits, params, lit, h.lit_len, final_dict::counters, io)
            .output);
}

#define BITLEX_INSTANTIATE(P)                                                                 \
    template std::uint64_t write_frame_header<P>(std::uint8_t*, char, const codec_params<P>&, \
                                                 std::uint64_t, std::uint64_t, std::uint64_t, \
                                                 std::int32_t);                               \
    template decode_status read_frame_header<P>(const std::uint8_t*, std::uint64_t, char,     \
                                                frame_header&);                               \
    template decoded finish_frame<P>(const frame_header&, const std::uint8_t*, std::uint64_t, \
                                     token_feed&, progress_meter*, const reader_io&);
// The template bodies are visible only in this source file, so other sources link against these
// instantiations. A profile left out of the list fails at link time where it is used.
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

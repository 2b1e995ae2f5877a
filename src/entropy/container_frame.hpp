// The frame shared by the Huffman and ANS containers: magic choice, header,
// histogram and entropy figure on the writer's side; frame checks, the table
// walk, the windowed token buffer and the hand-over to the token decoder on
// the reader's side.
#pragma once

#include <cstdint>
#include <utility>

#include "bitlex/alloc.hpp"
#include "bitlex/decode_status.hpp"
#include "bitlex/parse_trace.hpp"
#include "bitlex/token.hpp"
#include "core/bit_writer.hpp"
#include "core/byte_sink.hpp"
#include "core/codec_params.hpp"
#include "core/coding_options.hpp"
#include "core/decoded.hpp"
#include "core/dict.hpp"
#include "core/work_pool.hpp"
#include "core/written_container.hpp"
#include "entropy/container_format.hpp"
#include "entropy/leb128.hpp"
#include "entropy/stage_costs.hpp"
#include "tokens/token_encoder.hpp"
#include "tokens/token_feed.hpp"

namespace bitlex {

// Header fields as read from a container. The coding options it carries
// are those the writer was given, as far as the header holds them: `lit` is
// 1 in a layout with literal escapes (the threshold itself is not stored)
// and 0 otherwise, learning counts only with literal escapes and its length
// only with learning, the staleness fields only in the layouts that hold
// them, `ent` names the coder; every field the header does not hold (the
// parse's own minrun and litmax among them) keeps its default.
struct frame_header {
    container_format::layout layout;
    std::uint64_t header_len;
    coding_options options;
    std::uint64_t input_bits;
    std::uint64_t token_count;
    std::uint64_t lit_len;
    std::uint32_t table_entries;  // distinct, or 65536 for a stored 0 with tokens
};

// One more than a bound on the token values (0 without tokens): the values
// a writer's tables need to cover. The sweeps below take it as `span` (the
// counts of the values from span on are all 0), so that a short run does
// not pay for the whole alphabet.
std::uint32_t token_span(const token* tokens, std::uint64_t count, work_pool* pool = nullptr);

// Counts each token value below span (span counts) and the number of used
// values. A pool's threads count pieces of a long stream each into tables
// of their own, added up afterwards.
void count_tokens(const token* tokens, std::uint64_t count, std::uint32_t* token_freq,
                  std::int32_t* distinct, std::uint32_t span = token_alphabet,
                  work_pool* pool = nullptr);

// Empirical order-0 entropy in bits per token; 0 without tokens.
double token_entropy(const std::uint32_t* token_freq, std::uint64_t count,
                     std::uint32_t span = token_alphabet);

// What both container writers start from: the input's token run (its
// dictionary released as soon as the tokens are out: the entropy stage does
// not need it, and it holds the largest arrays of a run), the count of each
// token value (`span` counts, at least 1), the number of values used and
// the tokens' entropy.
template <round_profile P>
struct writer_start {
    token_run<P> run;
    owned_array<std::uint32_t> freq;
    std::uint32_t span = 0;  // token_span of the run
    std::int32_t distinct = 0;
    double entropy = 0;
};

// Empties a trace for a parse made again.
inline void trace_restart(parse_trace& t) {
    t.rows.clear();
    t.step.count = 0;
    t.token_count = 0;
    t.tokens.clear();
}

// The parse that the writer of stage `ent` (huff or ans) codes: the one that
// params names, costed for the least-cost parse by the stage's model. The
// guard: a parse other than greedy is held against the greedy parse of the
// same input, and the run whose container would be smaller is kept, the
// greedy one on a tie; so no parse ever writes a larger container than
// greedy. The sizes are exact (stage_body_bytes and the literal section;
// the header is the same for both). The greedy parse runs untraced; when it
// is kept and a trace was asked for, it runs once more, traced.
template <round_profile P>
token_run<P> guarded_parse(const std::uint8_t* input, std::uint64_t len,
                           const codec_params<P>& params, entropy_stage ent, final_dict keep,
                           progress_meter* meter, parse_trace* trace, work_pool* pool) {
    token_run<P> run =
        encode_tokens<P>(input, len, params, keep, meter, trace, pool, stage_cost_model(ent));
    if (params.parse == parse_mode::greedy) return run;
    codec_params<P> greedy = params;
    greedy.parse = parse_mode::greedy;
    token_run<P> g = encode_tokens<P>(input, len, greedy, keep, meter, nullptr, pool);
    const std::uint64_t mine =
        stage_body_bytes(ent, run.token_data(), run.token_count) + run.lit_len;
    const std::uint64_t theirs = stage_body_bytes(ent, g.token_data(), g.token_count) + g.lit_len;
    if (mine < theirs) return run;
    if (trace) {
        run = token_run<P>{};
        trace_restart(*trace);
        return encode_tokens<P>(input, len, greedy, keep, meter, trace, pool);
    }
    return g;
}

template <round_profile P>
writer_start<P> start_writer(const std::uint8_t* input, std::uint64_t len,
                             const codec_params<P>& params, entropy_stage ent,
                             progress_meter* meter, parse_trace* trace = nullptr,
                             work_pool* pool = nullptr) {
    writer_start<P> s;
    s.run = guarded_parse<P>(input, len, params, ent, final_dict::counters, meter, trace, pool);
    (void)progress_begin(meter, progress_stage::entropy_code, s.run.token_count, len);
    s.span = token_span(s.run.token_data(), s.run.token_count, pool);
    s.freq.reset(alloc_array<std::uint32_t>(s.span > 0 ? s.span : 1));
    count_tokens(s.run.token_data(), s.run.token_count, s.freq.get(), &s.distinct, s.span, pool);
    s.entropy = token_entropy(s.freq.get(), s.run.token_count, s.span);
    return s;
}

// What a writer hands back: the container (len bytes), the table's size, and
// of its start the figures and the final dictionary.
template <round_profile P>
written_container<P> finish_writer(writer_start<P>& s, owned_array<std::uint8_t> container,
                                   std::uint64_t len, std::uint64_t table_bytes) {
    written_container<P> w;
    w.bytes = std::move(container);
    w.len = len;
    w.figures = writer_figures{table_bytes, s.distinct, s.entropy};
    w.dict = std::move(s.run.dict);
    return w;
}

// Writes the header for the run's parameters: the magic of the layout that
// the parameters select, then every field as whole bytes. Returns its length.
template <round_profile P>
std::uint64_t write_frame_header(std::uint8_t* dst, char coder_letter,
                                 const codec_params<P>& params, std::uint64_t input_bits,
                                 std::uint64_t token_count, std::uint64_t lit_len,
                                 std::int32_t distinct);

// The end both writers share, the counterpart of start_reader: the header,
// the table of the values the run uses (used(v); each the gap to the
// previous one, LEB128, then the coder's field: field(v, dst) writes v's at
// dst and returns its bytes, at most max_field_bytes),
// the coded tokens (body(w)), the literal section; then the container. With
// a sink the writer's buffer holds at most `sink_bound` bytes at once (the
// part that passes through it), else it starts with `own_bound` bytes (0:
// the writer's default) and grows.
template <int max_field_bytes, round_profile P, class Used, class Field, class Body>
written_container<P> write_container(writer_start<P>& s, char coder_letter,
                                     const codec_params<P>& params, std::uint64_t input_bits,
                                     const byte_sink* out, std::uint64_t sink_bound,
                                     std::uint64_t own_bound, Used used, Field field, Body body) {
    namespace cf = container_format;
    bit_writer w;
    bw_guard w_guard(w);
    if (out)
        bw_init(w, sink_bound < writer_batch_bytes ? sink_bound : writer_batch_bytes, out);
    else if (own_bound != 0)
        bw_init(w, own_bound);
    else
        bw_init(w);
    std::uint8_t header[cf::max_header_bytes];
    bw_put_bytes(w, header,
                 write_frame_header(header, coder_letter, params, input_bits, s.run.token_count,
                                    s.run.lit_len, s.distinct));
    const std::uint64_t table_start = bw_size(w);
    std::int64_t last = -1;
    for (std::uint32_t v = 0; v < s.span; ++v) {
        if (!used(v)) continue;
        std::uint8_t entry[leb128_max_bytes + max_field_bytes];
        int n = leb128_write(static_cast<std::uint32_t>(v - last - 1), entry);
        n += field(v, entry + n);
        bw_put_bytes(w, entry, static_cast<std::uint64_t>(n));
        last = v;
    }
    const std::uint64_t table_bytes = bw_size(w) - table_start;
    body(w);
    bw_put_bytes(w, s.run.lit_data(), s.run.lit_len);
    if (out) {
        bw_flush(w);
        return finish_writer(s, nullptr, bw_size(w), table_bytes);
    }
    w_guard.dismiss();
    return finish_writer(s, owned_array<std::uint8_t>(w.data), w.len, table_bytes);
}

// Frame checks of a reader: size, magic accepted by this round for this coder
// (bad_magic), width, lmax, whole input bytes, no more tokens than output
// bits, no more output bits than the tokens (lmax each) and the literal
// section (8 a byte) can give, a nonzero stalewin in the staleness layouts, no learning asked of a
// first-round program (bad_header), the lit_len bound (truncated), no table
// without tokens (bad_table).
template <round_profile P>
decode_status read_frame_header(const std::uint8_t* data, std::uint64_t len, char coder_letter,
                                frame_header& h);

// Where a reader stands after the header and the table: the header's fields,
// the end of the table and coded section (the literal section follows it),
// and the offset of the first byte past the table.
struct reader_start {
    frame_header h;
    std::uint64_t section_end;
    std::uint64_t pos;
};

// The start both readers share: the frame checks (read_frame_header), then
// the table of h.table_entries entries, each the gap to the previous used
// value (LEB128) and the coder's own field. prepare(entries) is called once
// the header has passed, with h.table_entries (at most 65536), so that the
// reader can make room for what take() keeps. read_field(pos, end, field)
// reads that field at pos, before end, and advances pos; a value past 65535
// is refused (bad_table) once its field is read; take(value, field) then
// checks the field and keeps it. The values come in ascending order. The
// first failure is returned. An output past the caller's limit
// (max_output, 0 for none) is refused once the header has passed, before
// anything is reserved.
template <round_profile P, class ReadField, class Take, class Prepare>
decode_status start_reader(const std::uint8_t* data, std::uint64_t len, char coder_letter,
                           reader_start& r, ReadField read_field, Take take, Prepare prepare,
                           std::uint64_t max_output = 0) {
    using enum decode_status;
    if (const decode_status s = read_frame_header<P>(data, len, coder_letter, r.h); s != ok)
        return s;
    if (past_output_limit(reader_io{nullptr, nullptr, max_output}, r.h.input_bits / 8))
        return refuse(output_limit);
    static_assert(std::uint64_t{1} << (8 * container_format::distinct_bytes) <= token_alphabet);
    prepare(r.h.table_entries);
    // In locals, which the stores of take() cannot alias.
    const std::uint64_t end = len - r.h.lit_len;
    std::uint64_t pos = r.h.header_len;
    r.section_end = end;
    std::int64_t value = -1;
    for (std::uint32_t e = 0; e < r.h.table_entries; ++e) {
        std::uint64_t gap, field;
        if (const decode_status s = leb128_read(data, end, &pos, &gap); s != ok) return s;
        if (const decode_status s = read_field(pos, end, field); s != ok) return s;
        if (value + 1 + static_cast<std::int64_t>(gap) > 65535) return refuse(bad_table);
        value += static_cast<std::int64_t>(gap) + 1;
        if (const decode_status s = take(static_cast<std::uint32_t>(value), field); s != ok)
            return s;
    }
    r.pos = pos;
    return ok;
}

// Tokens a reader decodes ahead of the token decoder at a time: 16 KiB,
// which stays in the first-level cache next to the decoder's own data.
inline constexpr std::uint64_t token_window = std::uint64_t{1} << 13;

// A reader's tokens on their way to the token decoder: the source decodes
// into a buffer of at most token_window tokens, one window at a time, which
// the token decoder takes in turn; nothing is reserved for the whole count,
// which a sound stream may claim far beyond its bytes (tokens of no cost).
struct windowed_tokens {
    owned_array<token> buf;
    token_feed feed;
};

inline void start_windowed_tokens(windowed_tokens& w, std::uint64_t total, void* source,
                                  bool (*next)(void*, token*, std::uint64_t),
                                  void (*restart)(void*)) {
    const std::uint64_t window = total < token_window ? total : token_window;
    w.buf.reset(alloc_array<token>(window));
    w.feed.total = total;
    w.feed.buf = w.buf.get();
    w.feed.cap = window;
    w.feed.window = w.feed.buf;
    w.feed.source = source;
    w.feed.next = next;
    w.feed.restart = restart;
}

// Frame tail of a reader: the token decoder with the header's settings, the
// feed's tokens and the literal section; a meter, when given, is attached to
// the feed; the output goes where `io` says, which hears of the literal
// bytes used.
template <round_profile P>
decoded finish_frame(const frame_header& h, const std::uint8_t* data, std::uint64_t len,
                     token_feed& tokens, progress_meter* meter = nullptr, const reader_io& io = {});

}  // namespace bitlex

// The frame shared by the Huffman and ANS containers: magic choice, header,
// histogram and entropy figure on the writer's side; frame checks, the table
// walk, the windowed token buffer and the hand-over to the token decoder on
// the reader's side.
#pragma once

#include <cstdint>

#include "core/alloc.hpp"
#include "core/codec_params.hpp"
#include "core/decode_status.hpp"
#include "core/dict.hpp"
#include "core/token.hpp"
#include "entropy/container_format.hpp"
#include "entropy/leb128.hpp"
#include "tokens/token_encoder.hpp"
#include "tokens/token_feed.hpp"

namespace bitlex {

// Header fields as read from a container.
struct frame_header {
    container_format::layout layout;
    std::uint64_t header_len;
    std::int32_t width;
    std::int32_t lmax;
    std::uint8_t flags;
    std::uint64_t input_bits;
    std::uint64_t token_count;
    std::uint64_t lit_len;
    std::uint32_t table_entries;  // distinct, or 65536 for a stored 0 with tokens
    std::int32_t stale;
    std::int32_t stalewin;
    std::int32_t stalemrun;
    std::uint64_t stalemingap;
};

// Counts each token value (65536 counts) and the number of used values.
void count_tokens(const token* tokens, std::uint64_t count, std::uint32_t* token_freq,
                  std::int32_t* distinct);

// Empirical order-0 entropy in bits per token; 0 without tokens.
double token_entropy(const std::uint32_t* token_freq, std::uint64_t count);

// What both container writers start from: the input's tokens, literal side
// buffer and final dictionary state, the count of each token value (65536
// counts), the number of values used and the tokens' entropy. Whatever is
// not handed out is released with the record, also through an exception.
template <round_profile P>
struct writer_start {
    dict_state<P> d{};
    dict_guard<P> d_guard{d};
    owned_array<token> tokens;
    std::uint64_t count = 0;
    owned_array<std::uint8_t> lit;
    std::uint64_t lit_len = 0;
    owned_array<std::uint32_t> freq;
    std::int32_t distinct = 0;
    double entropy = 0;
};

// Parses the input into s; false when the token encoder fails (nothing is
// held then). Unless keep_dict is set (the caller asked for the final
// state), the dictionary and its trie are released as soon as the tokens are
// out: the entropy stage does not need them, and they are the largest arrays
// of a run.
template <round_profile P>
bool start_writer(const std::uint8_t* input, std::uint64_t len, const codec_params<P>& params,
                  bool keep_dict, writer_start<P>& s, progress_meter* meter) {
    token* tokens = nullptr;
    std::uint8_t* lit = nullptr;
    if (encode_tokens<P>(input, len, params, &tokens, &s.count, &s.d, nullptr, &lit, &s.lit_len,
                         meter) != 0) {
        s.d_guard.dismiss();
        return false;
    }
    if (!keep_dict) {
        dict_free(s.d);
        s.d_guard.dismiss();
    }
    (void)progress_begin(meter, progress_stage::entropy_code, s.count, len);
    s.tokens.reset(tokens);
    s.lit.reset(lit);
    s.freq.reset(alloc_array<std::uint32_t>(token_alphabet));
    count_tokens(s.tokens.get(), s.count, s.freq.get(), &s.distinct);
    s.entropy = token_entropy(s.freq.get(), s.count);
    return true;
}

// Hands out what a writer reports: the container (buffer, len bytes), and
// where asked for, the final dictionary state, the table's size, the number
// of values used and the entropy.
template <round_profile P>
void finish_writer(writer_start<P>& s, std::uint8_t* buffer, std::uint64_t len,
                   std::uint64_t table_bytes, std::uint8_t** out, std::uint64_t* out_len,
                   dict_state<P>* dict_out, std::uint64_t* table_bytes_out,
                   std::int32_t* distinct_out, double* entropy_out) {
    if (dict_out) {
        *dict_out = s.d;
        s.d_guard.dismiss();
    }
    if (table_bytes_out) *table_bytes_out = table_bytes;
    if (distinct_out) *distinct_out = s.distinct;
    if (entropy_out) *entropy_out = s.entropy;
    *out = buffer;
    *out_len = len;
}

// Writes the header for the run's parameters: the magic of the layout that
// the parameters select, then every field as whole bytes. Returns its length.
template <round_profile P>
std::uint64_t write_frame_header(std::uint8_t* dst, char coder_letter,
                                 const codec_params<P>& params, std::uint64_t input_bits,
                                 std::uint64_t token_count, std::uint64_t lit_len,
                                 std::int32_t distinct);

// Frame checks of a reader: size, magic accepted by this round for this coder
// (bad_magic), width, lmax, whole input bytes, no more tokens than output
// bits, a nonzero stalewin in the staleness layouts, no learning asked of a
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
// value (LEB128) and the coder's own field. read_field(pos, end, field) reads
// that field at pos, before end, and advances pos; a value past 65535 is
// refused (bad_table) once its field is read; take(value, field) then checks
// the field and keeps it. The first failure is returned.
template <round_profile P, class ReadField, class Take>
decode_status start_reader(const std::uint8_t* data, std::uint64_t len, char coder_letter,
                           reader_start& r, ReadField read_field, Take take) {
    using enum decode_status;
    if (const decode_status s = read_frame_header<P>(data, len, coder_letter, r.h); s != ok)
        return s;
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

// A reader's tokens on their way to the token decoder: an array of
// `total` tokens is reserved as the format asks (a count the system cannot
// grant ends with "out of memory") but never touched, so it costs no page;
// the source decodes into a buffer of at most token_window tokens, one
// window at a time, which the token decoder takes in turn.
struct windowed_tokens {
    owned_array<token> reserved;
    owned_array<token> buf;
    token_feed feed;
};

inline void start_windowed_tokens(windowed_tokens& w, std::uint64_t total, void* source,
                                  bool (*next)(void*, token*, std::uint64_t),
                                  void (*restart)(void*)) {
    w.reserved.reset(alloc_array<token>(total));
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
// the feed.
template <round_profile P>
decode_status finish_frame(const frame_header& h, const std::uint8_t* data, std::uint64_t len,
                           token_feed& tokens, std::uint8_t** out, std::uint64_t* out_len,
                           progress_meter* meter = nullptr);

}  // namespace bitlex

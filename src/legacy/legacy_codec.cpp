// Legacy writer (its loop in legacy_writer.hpp) and reader.
//
// The writer parses the input with the dictionary and writes each code in the
// width of the code width rule. Composite entries are added by both sides at
// the same code. A plain entry needs the bit after the match, which the reader
// learns only from the next code's string, so the reader adds it one code
// later; the writer therefore resets a just-filled dictionary one code late.
#include "legacy/legacy_codec.hpp"

#include <cassert>
#include <cstring>
#include <utility>

#include "core/bit_output.hpp"
#include "core/bit_writer.hpp"
#include "core/option_table.hpp"
#include "core/radix_dict.hpp"
#include "core/reset_policy.hpp"
#include "legacy/legacy_format.hpp"
#include "legacy/legacy_writer.hpp"

namespace bitlex {

namespace {

// Codes of the stream, read MSB first through a 64-bit reservoir.
struct code_reader {
    const std::uint8_t* data;
    std::uint64_t len;  // container length
    std::uint64_t pos;  // next byte to fetch
    std::uint64_t acc;  // pending bits, right-aligned
    int nbits;          // pending bit count
};

// Output bits between two stops of a reader that drains its output: a stop
// hands the output on when the next stretch might not fit the buffer.
inline constexpr std::uint64_t legacy_drain_step_bits = std::uint64_t{64} << 13;

// Where a reader's loop stops next, and what it does there: report to the
// meter, drain the output into the sink, tell the owner of the container
// which code bytes are read.
struct reader_stops {
    progress_meter* meter;
    std::uint64_t report_at;
    std::uint64_t drain_at;  // progress_never without a sink
    output_drain drain;
    input_cursor used;
};

inline std::uint64_t next_stop(const reader_stops& s) {
    return s.report_at < s.drain_at ? s.report_at : s.drain_at;
}

[[gnu::noinline]] bit_output reader_stop(bit_output o, reader_stops& s, std::uint64_t produced,
                                         std::uint64_t code_pos) {
    if (produced >= s.report_at) s.report_at = progress_report(s.meter, produced);
    if (produced >= s.drain_at) {
        s.drain_at = produced + legacy_drain_step_bits;
        input_cursor_move(s.used, code_pos);
        o = bo_drain_point(o, s.drain);
    }
    return o;
}

// Reads w (1..16) bits; false when a needed byte lies past the container.
inline bool read_code(code_reader& r, int w, std::uint32_t& code) {
    while (r.nbits < w) {
        if (r.pos >= r.len) return false;
        r.acc = (r.acc << 8) | r.data[r.pos++];
        r.nbits += 8;
    }
    r.nbits -= w;
    code = static_cast<std::uint32_t>(r.acc >> r.nbits) & ((1u << w) - 1);
    r.acc &= (std::uint64_t{1} << r.nbits) - 1;
    return true;
}

}  // namespace

template <round_profile P>
written_container<P> compress_mem(const std::uint8_t* data, std::uint64_t len,
                                  const codec_params<P>& params, progress_meter* meter,
                                  parse_trace* trace, const byte_sink* out) {
    if (trace) return compress_mem_traced<P>(data, len, params, meter, trace, out);
    return legacy_writer::write<P, false>(data, len, params, meter, nullptr, out);
}

template <round_profile P>
decoded decompress_mem(const std::uint8_t* data, std::uint64_t len, progress_meter* meter,
                       const reader_io& io) {
    namespace lf = legacy_format;
    using enum decode_status;
    legacy_header h;
    if (const decode_status s = read_legacy_header(data, len, h); s != ok) return s;
    if (past_output_limit(io, h.nbits / 8)) return refuse(output_limit);
    const int width = h.width;
    const int lmax = h.lmax;
    const bool comp = h.comp;
    const bool var = h.var;
    const bool reset = h.reset;
    const std::uint64_t nbits = h.nbits;
    const std::uint64_t out_bytes = nbits / 8;

    // Between two stops at most a step and one code of output.
    reader_stops stops{meter, progress_never, progress_never, output_drain{},
                       input_cursor_at(io.in, data)};
    owned_array<std::uint8_t> out_guard(
        output_buffer(stops.drain, io.out, out_bytes,
                      legacy_drain_step_bits / 8 + static_cast<std::uint64_t>(lmax) / 8 + 2));
    std::uint8_t* const buf = out_guard.get();
    owned_dict<P> dict;
    dict_state<P>& d = *dict;
    dict_create(d, dict_config{.width = width,
                               .lmax = lmax,
                               .comp = comp,
                               .reset = reset,
                               .lit_escape = false,
                               .with_trie = false,
                               .with_strings = true,
                               .input_bits = nbits});
    bit_output o{buf, 0};
    code_reader r{data, len, lf::header_bytes, 0, 0};
    alignas(8) std::uint8_t scratch[max_entry_stride];

    // Every refusal below leaves the state and the output to their owners,
    // which release them.

    std::uint64_t produced = 0;
    std::int32_t prev = -1;
    std::uint64_t k = 0;
    stops.report_at = progress_begin(meter, progress_stage::decode, nbits, out_bytes);
    if (io.out) stops.drain_at = legacy_drain_step_bits;
    std::uint64_t stop_at = next_stop(stops);
    while (produced < nbits) {
        if (produced >= stop_at) {
            o = reader_stop(o, stops, produced, r.pos);
            stop_at = next_stop(stops);
        }
        std::uint32_t code;
        if (!read_code(r, code_width(k, width, var), code)) return refuse(truncated);
        const std::uint8_t* s;
        std::uint32_t slen;
        if (comp) {
            if (code >= d.dict_entries) return refuse(bad_token);
            s = entry_string(d, code);
            slen = d.entry_len[code];
        } else if (code > d.dict_entries) {
            return refuse(bad_token);
        } else if (code == d.dict_entries) {
            if (prev == -1 || d.entry_len[prev] >= lmax) return refuse(bad_token);
            slen = pending_plain_string(d, prev, scratch);
            s = scratch;
        } else {
            s = entry_string(d, code);
            slen = d.entry_len[code];
        }
        if (slen > nbits - produced) return refuse(bad_token);
        bo_put(o, s, slen);
        produced += slen;

        bool added = false;
        if (comp) {
            if (prev != -1 && d.dict_entries < d.dict_cap &&
                d.entry_len[prev] + slen <= static_cast<std::uint32_t>(lmax)) {
                record_add_composite(d, prev, static_cast<std::int32_t>(code));
                added = true;
            }
        } else if (prev != -1 && d.entry_len[prev] < lmax && d.dict_entries < d.dict_cap) {
            record_add_plain(d, prev, s[0] >> 7);
            added = true;
        }
        if (added && reset && d.dict_entries == d.dict_cap && reset_full_dict(d))
            prev = -1;
        else
            prev = static_cast<std::int32_t>(code);
        ++k;
    }
    if (bo_finish_drain(o, stops.drain) != out_bytes) return refuse(bad_token);
    // The writer ends the stream with the byte that holds the last code bit,
    // zero-padded; with no codes the container is the header alone.
    if (r.pos != len) return refuse(trailing_data);
    if (r.acc != 0) return refuse(bad_payload);
    if (io.out) return decoded::streamed(out_bytes);
    return decoded(std::move(out_guard), out_bytes);
}

#define BITLEX_INSTANTIATE(P)                                                               \
    template written_container<P> compress_mem<P>(const std::uint8_t*, std::uint64_t,       \
                                                  const codec_params<P>&, progress_meter*,  \
                                                  parse_trace*, const byte_sink*);          \
    template decoded decompress_mem<P>(const std::uint8_t*, std::uint64_t, progress_meter*, \
                                       const reader_io&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

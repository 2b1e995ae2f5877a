// The legacy writer's loop, a template over `traced`: legacy_codec.cpp
// instantiates the untraced writer (compress_mem), legacy_traced.cpp the
// traced one, each in its own translation unit, so that the traced loop
// changes nothing in how the untraced one is compiled (the compiler's
// inlining budget is per unit).
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/bit_output.hpp"
#include "core/bit_writer.hpp"
#include "core/bits.hpp"
#include "core/codec_params.hpp"
#include "core/coding_options.hpp"
#include "core/dict.hpp"
#include "core/dict_adds.hpp"
#include "core/dict_match.hpp"
#include "core/progress_meter.hpp"
#include "core/radix_dict.hpp"
#include "core/reset_policy.hpp"
#include "core/step_recorder.hpp"
#include "core/written_container.hpp"
#include "legacy/legacy_format.hpp"
#include "legacy/legacy_header.hpp"

namespace bitlex {

// compress_mem with its parse recorded into `trace` (legacy_traced.cpp).
template <round_profile P>
written_container<P> compress_mem_traced(const std::uint8_t* data, std::uint64_t len,
                                         const codec_params<P>& params, progress_meter* meter,
                                         parse_trace* trace, const byte_sink* out);

namespace legacy_writer {

// The writer; `traced` adds the calls of a step_recorder around every code,
// recording into `trace`, and the untraced writer has none of them.
template <round_profile P, bool traced>
written_container<P> write(const std::uint8_t* data, std::uint64_t len,
                           const codec_params<P>& params, progress_meter* meter,
                           [[maybe_unused]] parse_trace* trace, const byte_sink* out) {
    if (len > UINT64_MAX / 8) throw std::bad_alloc();
    const std::int32_t width = params.width;
    const std::int32_t lmax = params.lmax;
    const bool comp = params.comp != 0;
    const bool var = params.var != 0;
    const bool reset = params.reset != 0;
    // bitlex-r4f without reset matches and adds through its path-compressed
    // trie, as its token encoder does.
    const bool radix = radix_wanted<P>(reset, len * 8);
    owned_dict<P> dict;
    dict_state<P>& d = *dict;
    dict_create(d, dict_config{.width = width,
                               .lmax = lmax,
                               .comp = comp,
                               .reset = reset,
                               .lit_escape = false,
                               .with_trie = !radix,
                               .with_strings = false,
                               .input_bits = len * 8});
    if constexpr (P.prefix_tables) {
        if (radix) radix_dict_create(d, data, len * 8);
    }
    namespace lf = legacy_format;
    bit_writer w;
    bw_guard w_guard(w);
    if (out) {
        // At most one code of at most 16 bits per input bit.
        const std::uint64_t bound = lf::header_bytes + 2 * len + 8;
        bw_init(w, bound < writer_batch_bytes ? bound : writer_batch_bytes, out);
    } else {
        bw_init(w);
    }

    const std::uint64_t nbits = len * 8;
    std::uint8_t header[lf::header_bytes];
    write_legacy_header(header, options_of(params), nbits);
    bw_put_bytes(w, header, lf::header_bytes);

    std::uint64_t p = 0;
    std::int32_t prev = -1;
    bool pending_reset = false;
    std::uint64_t k = 0;
    std::uint64_t report_at = progress_begin(meter, progress_stage::parse, nbits, len);
    [[maybe_unused]] std::conditional_t<traced, step_recorder<P>, int> rec =
        make_recorder<P, traced>(trace, nbits);
    while (p < nbits) {
        if (p >= report_at) report_at = progress_report(meter, p);
        if constexpr (traced) rec.step_begin(d, p, k);
        // A matched entry's length is the match length m.
        const auto [c, m] = dict_match<P, enc_tables::no_prefix_tables>(d, data, p, nbits);
        assert(c >= 0 && m > 0);  // codes 0 and 1 always match
        // The code width rule leaves room for every code in use: at most
        // k + 2 codes exist at the k-th code.
        const int bits = code_width(k, width, var);
        assert(static_cast<std::uint32_t>(c) < d.dict_entries &&
               static_cast<std::uint64_t>(c) < (std::uint64_t{1} << bits));
        bw_put(w, static_cast<std::uint32_t>(c), bits);
        d.counters.tokens += 1;
        std::uint64_t q = p + static_cast<std::uint64_t>(m);
        if (comp) {
            if (prev != -1 && d.dict_entries < d.dict_cap && d.entries[prev].length + m <= lmax) {
                enc_add_composite<P, enc_tables::no_prefix_tables>(d, prev, c, data, p, q);
                prev = c;
                if (reset && d.dict_entries == d.dict_cap && reset_full_dict(d)) prev = -1;
            } else {
                prev = c;
            }
        } else if (q < nbits) {
            bool full_mark = false;
            if (m < lmax && d.dict_entries < d.dict_cap) {
                enc_add_plain<P, enc_tables::no_prefix_tables>(d, c, bit_at(data, q));
                full_mark = reset && d.dict_entries == d.dict_cap;
            }
            if (pending_reset) {
                reset_full_dict(d);
                pending_reset = false;
                prev = -1;
            } else {
                pending_reset = full_mark;
                prev = c;
            }
        } else if (pending_reset) {
            reset_full_dict(d);
            pending_reset = false;
        }
        ++k;
        if constexpr (traced)
            rec.step_end(d, p, static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m),
                         static_cast<token>(c), false);
        p = q;
    }
    if constexpr (traced) rec.finish(d, nullptr, k);
    bw_finish(w);

    dict_free(d);
    written_container<P> result;
    if (out) {
        bw_flush(w);
    } else {
        w_guard.dismiss();
        result.bytes.reset(w.data);
    }
    result.len = bw_size(w);
    result.dict = std::move(dict);
    return result;
}

}  // namespace legacy_writer

}  // namespace bitlex

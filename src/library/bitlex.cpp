// The library's entry points (include/bitlex/bitlex.hpp): each checks the
// round and the options, then calls the program of that round through
// with_profile, on the same coders the programs run.
#include "bitlex/bitlex.hpp"

#include <chrono>
#include <cstring>

#include "entropy/container_format.hpp"
#include "entropy/container_frame.hpp"
#include "legacy/legacy_codec.hpp"
#include "legacy/legacy_format.hpp"
#include "library/checked_format.hpp"
#include "library/codec_stats.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
#include "library/info_record.hpp"
#include "library/option_reason.hpp"
#include "library/traced_writer.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {

decode_error::decode_error(decode_status s)
    : error(std::string("decompression failed (") + decode_status_name(s) + ")"), status(s) {}

std::string option_reason(const option_check& c) {
    return option_fault_reason(c);
}

namespace {

// The rounds that have a program with prefix tables: "4".
std::string prefix_table_rounds() {
    std::string out;
    for (const round_profile& p : program_profiles)
        if (p.prefix_tables) out += (out.empty() ? "" : ", ") + std::to_string(p.round);
    return out;
}

// Calls f.template operator()<P>(params) for the round's program with the
// checked options; throws option_error for a round that is none of the five
// or options it refuses.
template <class F>
decltype(auto) with_checked(round_profile round, const coding_options& o, F&& f) {
    if (!is_program_profile(round))
        throw option_error(option_check{}, "round " + std::to_string(round.round) +
                                               (round.prefix_tables ? " with prefix tables" : "") +
                                               ": the rounds are " + std::to_string(first_round) +
                                               ".." + std::to_string(last_round) +
                                               ", prefix tables only in " + prefix_table_rounds());
    return with_profile(round, [&]<round_profile P>() {
        const auto [check, params] = check_options<P>(o);
        if (!check.ok()) throw option_error(check, option_fault_reason(check));
        return f.template operator()<P>(params);
    });
}

byte_vector copy_out(const std::uint8_t* data, std::uint64_t len) {
    return len == 0 ? byte_vector() : byte_vector(data, data + len);
}

// The container inside a checked frame, or the bytes themselves; throws
// for a frame cut short.
byte_view inner_container(byte_view in, checked_frame* frame) {
    if (!is_checked_frame(in.data(), in.size())) return in;
    const checked_frame f = checked_frame_read(in.data(), in.size());
    if (f.status != decode_status::ok) throw decode_error(f.status);
    if (frame) *frame = f;
    return byte_view(f.inner, f.inner_len);
}

// The program that reads a container: the round of a layout that only one
// round reads, else bitlex-r4f, which reads every other layout.
round_profile reader_of(byte_view c) {
    namespace cf = container_format;
    if (c.size() >= 4 && c[0] == cf::magic_prefix[0] && c[1] == cf::magic_prefix[1]) {
        for (int i = 0; i < 4; ++i)
            if (c[2] == static_cast<std::uint8_t>(cf::layout_letter[i]) && cf::layout_round[i] == 3)
                return profile_r3;
    }
    return profile_r4f;
}

}  // namespace

byte_vector compress(byte_view input, round_profile round, const coding_options& options) {
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        work_pool pool(pool_threads_of(options.threads));
        const written_container<P> w =
            run_writer(options.ent, options.check, input.data(), input.size(), p, nullptr, &pool);
        return copy_out(w.data(), w.len);
    });
}

byte_vector decompress(byte_view container) {
    const round_profile reader = reader_of(inner_container(container, nullptr));
    return with_profile(reader, [&]<round_profile P>() {
        const decoded out = decompress_by_magic<P>(container.data(), container.size());
        if (!out.ok()) throw decode_error(out.status);
        return copy_out(out.data(), out.len);
    });
}

bench_result bench(byte_view input, round_profile round, const coding_options& options,
                   int passes) {
    if (passes < 1) passes = 1;
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        using clock = std::chrono::steady_clock;
        const std::uint8_t* const in = input.data();
        const std::uint64_t len = input.size();
        double best_enc = 1e30, best_dec = 1e30;
        work_pool pool(pool_threads_of(options.threads));
        written_container<P> last;
        for (int pass = 1; pass <= passes; ++pass) {
            const auto t0 = clock::now();
            written_container<P> c =
                run_writer(options.ent, options.check, in, len, p, nullptr, &pool);
            const auto t1 = clock::now();
            const decoded back = decompress_by_magic<P>(c.data(), c.len);
            const auto t2 = clock::now();
            if (!back.ok()) throw decode_error(back.status);
            if (back.len != len || (len != 0 && std::memcmp(back.data(), in, len) != 0))
                throw error("round-trip MISMATCH");
            if (pass >= 2 || passes == 1) {
                best_enc = std::min(best_enc, std::chrono::duration<double>(t1 - t0).count());
                best_dec = std::min(best_dec, std::chrono::duration<double>(t2 - t1).count());
            }
            last = std::move(c);
        }
        const codec_stats<P> s = stats_of(*last.dict, last.figures);
        bench_result r;
        const double n = static_cast<double>(len);
        r.input_bytes = len;
        r.output_bytes = last.len;
        if (len != 0) {
            r.ratio = static_cast<double>(last.len) / n;
            r.encode_MBps = n / best_enc / 1e6;
            r.decode_MBps = n / best_dec / 1e6;
        }
        r.tokens = s.tokens;
        r.dict_entries = s.dict_entries;
        r.dict_cap = s.dict_cap;
        r.max_entry_len = s.max_entry_len;
        r.avg_match_bits = s.tokens == 0 ? 0.0 : n * 8 / static_cast<double>(s.tokens);
        r.dup_adds = s.dup_adds;
        r.resets = s.resets;
        r.table_bytes = s.table_bytes;
        r.distinct_tokens = s.distinct;
        r.entropy_bits_per_token = s.entropy;
        r.lit_runs = s.lit_runs;
        r.lit_bytes = s.lit_bytes;
        if constexpr (P.round >= 2) {
            r.virt_adds = s.virt_adds;
            r.virt_steps = s.virt_steps;
        }
        if constexpr (P.round >= 3) {
            r.stale_fills = s.stale_fills;
            r.stale_skips = s.stale_skips;
        }
        if constexpr (P.round >= 4) r.stale_hyst_skips = s.stale_hyst_skips;
        return r;
    });
}

token_stream tokens(byte_view input, round_profile round, const coding_options& options) {
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        work_pool pool(pool_threads_of(options.threads));
        const token_run<P> run = guarded_parse<P>(input.data(), input.size(), p, options.ent,
                                                  final_dict::counters, nullptr, &pool);
        token_stream t;
        t.tokens.assign(run.token_data(), run.token_data() + run.token_count);
        t.literals = copy_out(run.lit_data(), run.lit_len);
        t.raw_bits = run.raw_bits;
        t.dict_entries = run.dict->dict_entries;
        return t;
    });
}

container_info info(byte_view container) {
    container_info r;
    r.container_bytes = container.size();
    checked_frame frame{};
    const byte_view c = inner_container(container, &frame);
    if (c.data() != container.data()) {
        r.checked = true;
        r.hash = frame.hash;
    }
    const round_profile reader = reader_of(c);
    with_profile(reader, [&]<round_profile P>() {
        const container_kind kind = container_kind_of<P>(c.data(), c.size());
        if (kind == container_kind::checked) throw decode_error(decode_status::bad_magic);
        if (kind == container_kind::other) {
            legacy_header h;
            const decode_status s = read_legacy_header(c.data(), c.size(), h);
            if (s != decode_status::ok) throw decode_error(s);
            r.type = container_type::legacy;
            r.header_bytes = legacy_format::header_bytes;
            r.input_bytes = h.nbits / 8;
            r.options = legacy_options(h);
            return;
        }
        const bool huff = kind == container_kind::huff;
        frame_header h;
        const decode_status s = read_frame_header<P>(
            c.data(), c.size(), huff ? container_format::huff_letter : container_format::ans_letter,
            h);
        if (s != decode_status::ok) throw decode_error(s);
        r.type = huff ? container_type::huff : container_type::ans;
        r.header_bytes = h.header_len;
        r.input_bytes = h.input_bits / 8;
        r.token_count = h.token_count;
        r.table_entries = h.table_entries;
        r.lit_bytes = h.lit_len;
        r.options = h.options;
        r.round = container_format::layout_round[static_cast<int>(h.layout)];
    });
    r.options.check = r.checked;
    // The figures --info reports beyond the header: the table's size and
    // the programs that read the container.
    const info_record rec = read_container_info(container.data(), container.size());
    if (rec.status == decode_status::ok) {
        r.table_bytes = rec.table_bytes;
        r.readers = program_list(rec.readers, ", ");
    }
    return r;
}

trace_result trace(byte_view input, round_profile round, const coding_options& options,
                   std::uint64_t block_bytes, bool steps) {
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        trace_result r;
        r.trace.block_bytes = block_bytes;
        r.trace.steps = steps;
        const written_container<P> w = traced_writer(options.ent, options.check, input.data(),
                                                     input.size(), p, nullptr, r.trace);
        r.container = copy_out(w.data(), w.len);
        return r;
    });
}

}  // namespace bitlex

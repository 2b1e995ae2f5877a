// The library's entry points (include/bitlex/bitlex.hpp): each checks the
// round and the options, then calls the program of that round through
// with_profile, on the same coders the programs run.
#include "bitlex/bitlex.hpp"

#include <chrono>
#include <cstring>

#include "entropy/container_frame.hpp"
#include "library/bench_report.hpp"
#include "library/coders.hpp"
#include "library/container_info.hpp"
#include "library/container_kind.hpp"
#include "library/option_reason.hpp"
#include "library/traced_writer.hpp"
#include "library/tune.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {

// Turns plain calls into runs of the templated coders: a round known at run time selects a
// compile-time profile, and the work happens in a lambda instantiated for it. Calls that take
// options go through with_checked, which refuses bad ones with option_error; decompress takes its
// profile from the container's own header and reports refusals as decode_error. Results are copied
// into byte vectors before the coders' buffers are released. When tune is set, compress and the
// traced runs first swap the options for tune's choice, while bench and tokens refuse it.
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
    // The round is tested before it selects a profile. The error carries a default option_check
    // because the round, not an option, is at fault.
    if (!is_program_profile(round))
        throw option_error(option_check{}, "round " + std::to_string(round.round) +
                                               (round.prefix_tables ? " with prefix tables" : "") +
                                               ": the rounds are " + std::to_string(first_round) +
                                               ".." + std::to_string(last_round) +
                                               ", prefix tables only in " + prefix_table_rounds());
    // The round becomes the template argument P here. f runs only once check.ok() holds, so its
    // body can use params without testing the options again.
    return with_profile(round, [&]<round_profile P>() {
        const auto [check, params] = check_options<P>(o);
        if (!check.ok()) throw option_error(check, option_fault_reason(check));
        return f.template operator()<P>(params);
    });
}

byte_vector copy_out(const std::uint8_t* data, std::uint64_t len) {
    // Length 0 returns before the pointer is used, so data may be null then.
    return len == 0 ? byte_vector() : byte_vector(data, data + len);
}

}  // namespace

namespace {

// The fields a caller set: those that differ from their defaults.
std::uint64_t given_fields(const coding_options& o) {
    // Bit i stands for option_field i, so fields 0 and 3 set away from their defaults give 1 + 8 =
    // 9. A field set explicitly to its default counts as not given. The mask has room for 64
    // fields.
    const coding_options defaults;
    std::uint64_t given = 0;
    for (int i = 0; i < option_field_count; ++i)
        if (option_get(o, static_cast<option_field>(i)) !=
            option_get(defaults, static_cast<option_field>(i)))
            given |= std::uint64_t{1} << i;
    return given;
}

}  // namespace

tune_result tune(byte_view input, round_profile round, const coding_options& options,
                 std::uint64_t given) {
    // The checked params go unused; the call is made for its checks, so that tuning starts from
    // options the round accepts.
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>&) {
        work_pool pool(pool_threads_of(options.threads));
        const tune_choice c = tune_options<P>(input.data(), input.size(), options, given, &pool);
        return tune_result{c.options, tune_note(c, input.size())};
    });
}

byte_vector compress(byte_view input, round_profile round, const coding_options& options) {
    // The inner call enters this function again with the chosen options, so it relies on tune
    // handing them back with their tune field off; otherwise it would tune again.
    if (options.tune)
        return compress(input, round, tune(input, round, options, given_fields(options)).options);
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        work_pool pool(pool_threads_of(options.threads));
        const written_container<P> w =
            run_writer(options.ent, options.check, input.data(), input.size(), p, nullptr, &pool);
        return copy_out(w.data(), w.len);
    });
}

byte_vector decompress(byte_view container) {
    // A caller who names no limit gets max_output 0, and the work stays on one thread.
    return decompress(container, 0, 1);
}

byte_vector decompress(byte_view container, std::uint64_t max_output) {
    return decompress(container, max_output, 1);
}

byte_vector decompress(byte_view container, std::uint64_t max_output, int threads) {
    // There is no coding_options here for check_options to look at, so the thread count is held to
    // its option's range by hand, before any byte of the container is read.
    if (!option_in_range(option_field::threads, threads))
        throw option_error(
            option_check{option_fault::out_of_range, option_field::threads, threads},
            option_fault_reason({option_fault::out_of_range, option_field::threads, threads}));
    // reader_of returns a profile even when the header could not be read. The status of that first
    // look is not tested here: decompress_by_magic meets the same bytes, and its status decides
    // whether to throw.
    const round_profile reader = reader_of(read_container_info(container.data(), container.size()));
    return with_profile(reader, [&]<round_profile P>() {
        work_pool pool(pool_threads_of(threads));
        const decoded out = decompress_by_magic<P>(
            container.data(), container.size(), nullptr,
            reader_io{.out = nullptr, .in = nullptr, .max_output = max_output, .pool = &pool});
        if (!out.ok()) throw decode_error(out.status);
        return copy_out(out.data(), out.len);
    });
}

namespace {

// --tune chooses the settings of a container: compress and trace take it.
void refuse_tune(const coding_options& o) {
    // The check names the field and its value 1, so a caller can tell which option was refused
    // without parsing the message.
    if (o.tune)
        throw option_error(option_check{option_fault::out_of_range, option_field::tune, 1},
                           "--tune needs -c");
}

}  // namespace

bench_result bench(byte_view input, round_profile round, const coding_options& options,
                   int passes) {
    refuse_tune(options);
    // At least one pass must run, since the result is built from the container and dictionary it
    // leaves in last.
    if (passes < 1) passes = 1;
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        using clock = std::chrono::steady_clock;
        const std::uint8_t* const in = input.data();
        const std::uint64_t len = input.size();
        // Larger than any real pass time, so the first counted pass replaces both through
        // std::min.
        double best_enc = 1e30, best_dec = 1e30;
        work_pool pool(pool_threads_of(options.threads));
        written_container<P> last;
        for (int pass = 1; pass <= passes; ++pass) {
            const auto t0 = clock::now();
            written_container<P> c =
                run_writer(options.ent, options.check, in, len, p, nullptr, &pool);
            const auto t1 = clock::now();
            const decoded back =
                decompress_by_magic<P>(c.data(), c.len, nullptr, reader_io{.pool = &pool});
            // Read before the comparison below, so the decoding time does not include memcmp.
            const auto t2 = clock::now();
            if (!back.ok()) throw decode_error(back.status);
            // The lengths are compared first, so memcmp stays within both buffers; an empty input
            // skips it, as its pointer may be null.
            if (back.len != len || (len != 0 && std::memcmp(back.data(), in, len) != 0))
                throw error("round-trip MISMATCH");
            // With several passes the first is verified but not counted: 3 passes keep the best of
            // the second and third, a single pass keeps its own times. The best encoding and
            // decoding times may come from different passes.
            if (pass >= 2 || passes == 1) {
                best_enc = std::min(best_enc, std::chrono::duration<double>(t1 - t0).count());
                best_dec = std::min(best_dec, std::chrono::duration<double>(t2 - t1).count());
            }
            // Moving keeps the dictionary together with the bytes; bench_result_of reads its
            // counters after the loop.
            last = std::move(c);
        }
        return bench_result_of(p, options.ent, len, last, best_enc, best_dec);
    });
}

token_stream tokens(byte_view input, round_profile round, const coding_options& options) {
    refuse_tune(options);
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        work_pool pool(pool_threads_of(options.threads));
        // Only the parse runs, and no container is written. The tokens and literals lie in buffers
        // of the run, which ends with the lambda, so both are copied into the result.
        const token_run<P> run = guarded_parse<P>(input.data(), input.size(), p, options.ent,
                                                  final_dict::counters, nullptr, nullptr, &pool);
        token_stream t;
        t.tokens.assign(run.token_data(), run.token_data() + run.token_count);
        t.literals = copy_out(run.lit_data(), run.lit_len);
        t.raw_bits = run.raw_bits;
        t.dict_entries = run.dict->dict_entries;
        return t;
    });
}

container_info info(byte_view container) {
    const container_info r = read_container_info(container.data(), container.size());
    // read_container_info reports a refusal in the record; here it becomes an exception, so a
    // returned record has status ok.
    if (r.status != decode_status::ok) throw decode_error(r.status);
    return r;
}

namespace {

trace_result traced_run(byte_view input, round_profile round, const coding_options& options,
                        std::uint64_t block_bytes, bool steps) {
    // Tuning replaces the options only; the block size and the steps flag of the original call are
    // passed on as they are.
    if (options.tune)
        return traced_run(input, round, tune(input, round, options, given_fields(options)).options,
                          block_bytes, steps);
    return with_checked(round, options, [&]<round_profile P>(const codec_params<P>& p) {
        trace_result r;
        // Both settings must be in place before the writer runs, because it records into this same
        // trace object.
        r.trace.block_bytes = block_bytes;
        r.trace.steps = steps;
        const written_container<P> w = traced_writer(options.ent, options.check, input.data(),
                                                     input.size(), p, nullptr, r.trace);
        r.container = copy_out(w.data(), w.len);
        return r;
    });
}

}  // namespace

trace_result trace(byte_view input, round_profile round, const coding_options& options,
                   bool steps) {
    // The block size comes from the options here; the other overload takes it as an argument and
    // ignores trace_block.
    return traced_run(input, round, options, static_cast<std::uint64_t>(options.trace_block),
                      steps);
}

trace_result trace(byte_view input, round_profile round, const coding_options& options,
                   std::uint64_t block_bytes, bool steps) {
    return traced_run(input, round, options, block_bytes, steps);
}

}  // namespace bitlex

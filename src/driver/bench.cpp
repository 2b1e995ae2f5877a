// Benchmark mode: four in-memory round trips of one configuration on one
// file, each verified byte for byte; the best encode and decode times of
// passes 2..4 (pass 1 warms up) on the monotonic clock; then the report.
// With --check every pass writes and reads checked frames, so the sizes
// include the frame and the times include hashing.
#include "driver/bench.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "bitlex/alloc.hpp"
#include "driver/clock.hpp"
#include "driver/fatal.hpp"
#include "driver/file_io.hpp"
#include "driver/path_checks.hpp"
#include "driver/progress_line.hpp"
#include "driver/trace_file.hpp"
#include "library/codec_stats.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
#include "library/traced_writer.hpp"

namespace bitlex {

namespace {

template <round_profile P>
void print_report(const char* path, const codec_params<P>& p, entropy_stage ent,
                  std::uint64_t input_bytes, std::uint64_t output_bytes, double t_enc, double t_dec,
                  const codec_stats<P>& s) {
    const double in = static_cast<double>(input_bytes);
    const bool empty = input_bytes == 0;
    std::printf("file: %s\n", path);
    std::printf("width: %d\n", p.width);
    std::printf("lmax: %d\n", p.lmax);
    std::printf("comp: %d\n", p.comp);
    std::printf("var: %d\n", p.var);
    std::printf("reset: %d\n", p.reset);
    std::printf("ent: %d\n", static_cast<int>(ent));
    std::printf("lit_thresh: %d\n", p.lit);
    std::printf("input_bytes: %zu\n", static_cast<std::size_t>(input_bytes));
    std::printf("output_bytes: %zu\n", static_cast<std::size_t>(output_bytes));
    std::printf("ratio: %.4f\n", empty ? 0.0 : static_cast<double>(output_bytes) / in);
    std::printf("encode_MBps: %.2f\n", empty ? 0.0 : in / t_enc / 1000000);
    std::printf("decode_MBps: %.2f\n", empty ? 0.0 : in / t_dec / 1000000);
    std::printf("roundtrip: PASS\n");
    std::printf("tokens: %llu\n", static_cast<unsigned long long>(s.tokens));
    std::printf("dict_entries: %u\n", s.dict_entries);
    std::printf("dict_cap: %u\n", s.dict_cap);
    std::printf("max_entry_len: %u\n", s.max_entry_len);
    std::printf(
        "avg_match_bits: %.2f\n",
        s.tokens == 0 ? 0.0 : static_cast<double>(input_bytes * 8) / static_cast<double>(s.tokens));
    std::printf("dup_adds: %llu\n", static_cast<unsigned long long>(s.dup_adds));
    std::printf("resets: %llu\n", static_cast<unsigned long long>(s.resets));
    std::printf("table_bytes: %zu\n", static_cast<std::size_t>(s.table_bytes));
    std::printf("distinct_tokens: %d\n", s.distinct);
    std::printf("entropy_bits_per_token: %.4f\n", s.entropy);
    std::printf("lit_runs: %llu\n", static_cast<unsigned long long>(s.lit_runs));
    std::printf("lit_bytes: %llu\n", static_cast<unsigned long long>(s.lit_bytes));
    if constexpr (P.round >= 2) {
        std::printf("learn: %d\n", p.learn);
        std::printf("learn_len: %d\n", p.learnlen);
        std::printf("litmax: %d\n", p.litmax);
        std::printf("virt_adds: %llu\n", static_cast<unsigned long long>(s.virt_adds));
        std::printf("virt_steps: %llu\n", static_cast<unsigned long long>(s.virt_steps));
    }
    if constexpr (P.round >= 3) {
        std::printf("stale_thresh: %d\n", p.stale);
        std::printf("stale_win: %d\n", p.stalewin);
    }
    if constexpr (P.round >= 4) {
        std::printf("stale_mrun: %d\n", p.stalemrun);
        std::printf("stale_mingap: %llu\n", static_cast<unsigned long long>(p.stalemingap));
    }
    if constexpr (P.round >= 3) {
        std::printf("stale_fills: %llu\n", static_cast<unsigned long long>(s.stale_fills));
        std::printf("stale_skips: %llu\n", static_cast<unsigned long long>(s.stale_skips));
    }
    if constexpr (P.round >= 4)
        std::printf("stale_hyst_skips: %llu\n",
                    static_cast<unsigned long long>(s.stale_hyst_skips));
    if (p.parse != parse_mode::greedy) {
        std::printf("parse: %s\n", parse_mode_name(p.parse));
        std::printf("shorter_picks: %llu\n", static_cast<unsigned long long>(s.shorter_picks));
    }
}

}  // namespace

template <round_profile P>
int run_bench(const codec_params<P>& p, const run_options& o) {
    std::uint64_t len = 0;
    owned_array<std::uint8_t> in_guard(read_file(o.input_path, &len));
    const std::uint8_t* const in = in_guard.get();
    check_paths(o);
    const entropy_stage ent = o.options.ent;
    // --trace: the first pass, which warms up and is not timed, is traced.
    parse_trace trace;
    trace.block_bytes = static_cast<std::uint64_t>(o.options.trace_block);
    double best_enc = 1e30, best_dec = 1e30;
    work_pool pool(pool_threads_of(o.options.threads));
    written_container<P> last;  // the last pass's container, for the report
    for (int pass = 1; pass <= 4; ++pass) {
        progress_meter* meter =
            progress_start(progress_action::compress, pass, 4, ent != entropy_stage::legacy);
        const double t0 = now_sec();
        written_container<P> c = o.trace_path && pass == 1
                                     ? traced_writer(ent, o.options.check, in, len, p, meter, trace)
                                     : run_writer(ent, o.options.check, in, len, p, meter, &pool);
        progress_stop();
        const double t1 = now_sec();
        meter = progress_start(progress_action::decompress, pass, 4, false);
        // Read as -d reads it: by its magic, a checked frame unwrapped and verified.
        decoded back = decompress_by_magic<P>(c.data(), c.len, meter);
        if (!back.ok()) die("decompression failed");
        progress_stop();
        const double t2 = now_sec();
        if (back.len != len || (len != 0 && std::memcmp(back.data(), in, len) != 0)) {
            progress_clear();
            std::fputs("bitlex: round-trip MISMATCH\n", stderr);
            return 1;
        }
        back = decoded();
        if (pass >= 2) {
            if (t1 - t0 < best_enc) best_enc = t1 - t0;
            if (t2 - t1 < best_dec) best_dec = t2 - t1;
        }
        last = std::move(c);
    }
    progress_clear();
    if (o.trace_path) write_trace_file(o.trace_path, trace);
    print_report(o.input_path, p, ent, len, last.len, best_enc, best_dec,
                 stats_of(*last.dict, last.figures));
    flush_stdout();
    return 0;
}

#define BITLEX_INSTANTIATE(P) template int run_bench<P>(const codec_params<P>&, const run_options&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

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
#include "library/bench_report.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
#include "library/traced_writer.hpp"

namespace bitlex {

namespace {

// The report: the file, then the rows of the list that the round reports.
template <round_profile P>
void print_report(const char* path, const bench_result& r) {
    std::printf("file: %s\n", path);
    for (const report_row<bench_result>& row : bench_report)
        if (report_has(row, r, P.round))
            std::printf("%s: %s\n", row.key, report_text(row.value(r)).c_str());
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
        decoded back = decompress_by_magic<P>(c.data(), c.len, meter, reader_io{.pool = &pool});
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
    if (o.trace_path) write_trace_file(o.trace_path, trace, o.options.parse != parse_mode::greedy);
    print_report<P>(o.input_path, bench_result_of(p, ent, len, last, best_enc, best_dec));
    flush_stdout();
    return 0;
}

#define BITLEX_INSTANTIATE(P) template int run_bench<P>(const codec_params<P>&, const run_options&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

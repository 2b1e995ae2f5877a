// The modes of a program run: compress (-c) and decompress (-d) here; the
// benchmark and the token dump in their own files.
//
// The input is read whole before anything is written, and the output is
// written only after the coder has succeeded, by replacing the target as a
// whole (write_file): a failed run leaves an existing output untouched, and
// input and output may be the same path. -c creates its temporary output
// file before compressing, so an output that cannot be created ends the run
// before the work. Allocation failures anywhere surface as std::bad_alloc
// and end the run with "out of memory".
#include "driver/program.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#include "driver/bench.hpp"
#include "driver/cli.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
#include "driver/fatal.hpp"
#include "driver/file_io.hpp"
#include "driver/progress_line.hpp"
#include "driver/tokdump.hpp"
#include "driver/trace_file.hpp"
#include "library/traced_writer.hpp"

namespace bitlex {

namespace {

template <round_profile P>
int run_compress(const codec_params<P>& p, const run_options& o) {
    std::uint64_t len = 0;
    owned_array<std::uint8_t> in(read_file(o.input_path, &len));
    check_trace_path(o.trace_path, o.input_path);
    // The output is claimed before the coding, so that one that cannot be
    // created (a read-only folder) fails at once rather than after it.
    pending_output target = begin_output(o.output_path);
    const entropy_stage ent = o.options.ent;
    progress_meter* const meter =
        progress_start(progress_action::compress, 0, 0, ent != entropy_stage::legacy);
    // The writers release the dictionary before their entropy stage. With
    // --trace the same container comes with a trace of its parse.
    parse_trace trace;
    trace.block_bytes = static_cast<std::uint64_t>(o.options.trace_block);
    const written_container<P> w =
        o.trace_path ? traced_writer(ent, o.options.check, in.get(), len, p, meter, trace)
                     : run_writer(ent, o.options.check, in.get(), len, p, meter);
    progress_clear();
    if (ent != entropy_stage::legacy)
        std::fprintf(stderr, "bitlex: %s table_bytes=%zu distinct=%d entropy=%.4f\n",
                     ent == entropy_stage::huff ? "huff" : "ans",
                     static_cast<std::size_t>(w.figures.table_bytes), w.figures.distinct,
                     w.figures.entropy);
    finish_output(target, w.data(), w.len);
    if (o.trace_path) write_trace_file(o.trace_path, trace);
    return 0;
}

template <round_profile P>
int run_decompress(const run_options& o) {
    if (!o.output_path) usage<P>();
    std::uint64_t len = 0;
    owned_array<std::uint8_t> in(read_file(o.input_path, &len));
    progress_meter* const meter = progress_start(progress_action::decompress, 0, 0, false);
    const decoded out = decompress_by_magic<P>(in.get(), len, meter);
    progress_clear();
    if (out.status == decode_status::checksum_mismatch)
        die("decompression failed (checksum mismatch)");
    if (!out.ok()) die("decompression failed (corrupt input)");
    write_file(o.output_path, out.data(), out.len);
    return 0;
}

}  // namespace

template <round_profile P>
int program_main(int argc, char** argv) {
    run_options opts;
    const codec_params<P> params = parse_command_line<P>(argc, argv, opts);
    try {
        switch (opts.mode) {
            case run_mode::compress:
                return run_compress(params, opts);
            case run_mode::decompress:
                return run_decompress<P>(opts);
            case run_mode::bench:
                return run_bench(params, opts);
            case run_mode::tokdump:
                return run_tokdump(params, opts);
            default:
                usage<P>();
        }
    } catch (const std::bad_alloc&) {
        die("out of memory");
    }
}

#define BITLEX_INSTANTIATE(P) template int program_main<P>(int, char**);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

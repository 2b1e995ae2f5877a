// The modes of a program run: compress (-c), decompress (-d) and the
// container report (--info) here; the benchmark and the token dump in their
// own files.
//
// -c and -d do not hold their files whole: a large input is mapped and the
// pages the coder has passed are let go of (the parse's meter does that for
// -c, the readers' cursors for -d), and the output goes to its temporary
// file through the output's sink as the coder makes it; the temporary file
// is renamed over the target only once the coder has succeeded. So a failed
// run leaves an existing output untouched, and input and output may be the
// same path. -c creates its temporary output file before compressing, so an
// output that cannot be created ends the run before the work; -d reports
// its verdict on the input first. Allocation failures anywhere surface as
// std::bad_alloc and end the run with "out of memory".
#include "driver/program.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "driver/bench.hpp"
#include "driver/cli.hpp"
#include "driver/fatal.hpp"
#include "driver/file_io.hpp"
#include "driver/parse_release.hpp"
#include "driver/path_checks.hpp"
#include "driver/progress_line.hpp"
#include "driver/tokdump.hpp"
#include "driver/trace_file.hpp"
#include "library/checked_format.hpp"
#include "library/checked_frame.hpp"
#include "library/coders.hpp"
#include "library/container_info.hpp"
#include "library/container_kind.hpp"
#include "library/traced_writer.hpp"
#include "library/tune.hpp"

namespace bitlex {

namespace {

// The hash of the checked frame, over a mapped input a piece at a time,
// each piece let go of once hashed.
std::uint64_t input_hash(input_file& in) {
    if (!in.use) return checked_hash(in.data, in.len);
    checked_hasher h;
    for (std::uint64_t at = 0; at < in.len;) {
        const std::uint64_t n = in.len - at < input_release_step ? in.len - at : input_release_step;
        checked_hash_add(h, in.data + at, n);
        input_done(in, in.data + at, in.data + at + n);
        at += n;
    }
    return checked_hash_end(h);
}

template <round_profile P>
int run_compress(const codec_params<P>& p, const run_options& o) {
    input_file in;
    open_input(in, o.input_path);
    check_paths(o);
    // The output is claimed before the coding, so that one that cannot be
    // created (a read-only folder) fails at once rather than after it.
    pending_output out;
    begin_output(out, o.output_path);
    const entropy_stage ent = o.options.ent;
    parse_release release;
    progress_meter* const meter = parse_release_start(
        release, in, progress_start(progress_action::compress, 0, 0, ent != entropy_stage::legacy));
    if (o.options.check) {
        std::uint8_t frame[checked_format::frame_bytes];
        checked_frame_bytes(input_hash(in), frame);
        sink_put(out.sink, frame, sizeof frame);
    }
    // The writers release the dictionary before their entropy stage, and
    // hand the container to the output as they make it. With --trace the
    // same container comes with a trace of its parse.
    parse_trace trace;
    trace.block_bytes = static_cast<std::uint64_t>(o.options.trace_block);
    work_pool pool(pool_threads_of(o.options.threads));
    // --tune: the settings of the smallest container on a sample; then the
    // one run of the whole input with them.
    codec_params<P> params = p;
    std::string tuned;
    if (o.options.tune) {
        const tune_choice c = tune_options<P>(in.data, in.len, o.options, o.set_fields, &pool);
        params = check_options<P>(c.options).params;
        tuned = tune_note(c, in.len);
    }
    const written_container<P> w =
        o.trace_path ? traced_stage(ent, in.data, in.len, params, meter, trace, &out.sink)
                     : write_stage(ent, in.data, in.len, params, meter, nullptr, &out.sink, &pool);
    progress_clear();
    if (!tuned.empty()) std::fprintf(stderr, "bitlex: %s\n", tuned.c_str());
    if (ent != entropy_stage::legacy)
        std::fprintf(stderr, "bitlex: %s table_bytes=%zu distinct=%d entropy=%.4f\n",
                     ent == entropy_stage::huff ? "huff" : "ans",
                     static_cast<std::size_t>(w.figures.table_bytes), w.figures.distinct,
                     w.figures.entropy);
    finish_output(out);
    if (o.trace_path) write_trace_file(o.trace_path, trace, o.options.parse != parse_mode::greedy);
    return 0;
}

// Why this program does not read a container whose header is sound: "this
// container needs a later round: it is read by ..." when only programs of
// later rounds read it, else "this program does not read the container: it
// is read by ..." (a round-3 staleness container in round 4); empty for a
// container it reads or one whose header is refused.
template <round_profile P>
std::string not_read_message(const container_info& info) {
    if (info.status != decode_status::ok || program_set_has(info.readers, P)) return "";
    const std::string readers = program_list(info.readers, ", ");
    if ((info.readers & programs_of_rounds(1, P.round)) == 0)
        return "this container needs a later round: it is read by " + readers;
    return "this program does not read the container: it is read by " + readers;
}

// Ends the run when a container's output would pass --max-output, before
// anything is decoded.
void check_output_limit(const container_info& info, const run_options& o) {
    if (info.status != decode_status::ok || o.options.max_output == 0 ||
        info.input_bytes <= o.options.max_output)
        return;
    die(("the output would be " + std::to_string(info.input_bytes) +
         " bytes, more than --max-output allows (" + std::to_string(o.options.max_output) + ")")
            .c_str());
}

template <round_profile P>
int run_decompress(const run_options& o) {
    if (!o.output_path) usage<P>("missing output file");
    input_file in;
    open_input(in, o.input_path);
    // A container of another round is named as such rather than refused as
    // corrupt; the header alone says so.
    const container_info info = read_container_info(in.data, in.len);
    if (const std::string other = not_read_message<P>(info); !other.empty()) die(other.c_str());
    check_output_limit(info, o);
    pending_output out;
    begin_output(out, o.output_path, output_claim::at_finish);
    progress_meter* const meter = progress_start(progress_action::decompress, 0, 0, false);
    work_pool pool(pool_threads_of(o.options.threads));
    const decoded d = decompress_by_magic<P>(
        in.data, in.len, meter,
        reader_io{
            .out = &out.sink, .in = in.use, .max_output = o.options.max_output, .pool = &pool});
    progress_clear();
    if (d.status == decode_status::checksum_mismatch)
        die("decompression failed (checksum mismatch)");
    if (!d.ok()) die("decompression failed (corrupt input)");
    finish_output(out);
    return 0;
}

// --info: what the container is, as key: value lines on standard output;
// with --verify also decoded in memory as -d would, and a container that
// fails ends with -d's message and status 1 after the report. Nothing is
// written but the report.
template <round_profile P>
int run_info(const run_options& o) {
    // Without --verify only the header and the table are read.
    input_head head;
    if (o.verify)
        head.bytes.reset(read_file(o.input_path, &head.len));
    else
        head = read_file_head(o.input_path, info_head_bytes);
    const std::uint8_t* const data = head.bytes.get();
    const std::uint64_t len = head.len;
    const container_info info =
        o.verify ? read_container_info(data, len) : read_container_head(data, head.head_len, len);
    if (info.status == decode_status::bad_magic)
        die((std::string(o.input_path) + ": not a bitlex container").c_str());
    if (info.status != decode_status::ok)
        die((std::string(o.input_path) + ": damaged container header (corrupt input)").c_str());
    container_verdict verdict;
    const bool verify = o.verify && program_set_has(info.readers, P);
    if (verify) check_output_limit(info, o);
    if (verify) {
        const decoded out = decompress_by_magic<P>(
            data, len, nullptr, reader_io{nullptr, nullptr, o.options.max_output});
        verdict.status = out.status;
        verdict.hashed =
            info.checked && (out.ok() || out.status == decode_status::checksum_mismatch);
        verdict.hash_match = info.checked && out.ok();
    }
    std::printf("file: %s\n", o.input_path);
    for (const info_line& line : info_lines(info, verify ? &verdict : nullptr))
        std::printf("%s: %s\n", line.key, line.value.c_str());
    flush_stdout();
    if (o.verify && !verify) die(not_read_message<P>(info).c_str());
    if (verdict.status == decode_status::checksum_mismatch)
        die("decompression failed (checksum mismatch)");
    if (verdict.status != decode_status::ok) die("decompression failed (corrupt input)");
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
            case run_mode::info:
                return run_info<P>(opts);
            default:
                usage<P>("missing mode");  // never: the scan asks for a mode
        }
    } catch (const std::bad_alloc&) {
        die("out of memory");
    }
}

#define BITLEX_INSTANTIATE(P) template int program_main<P>(int, char**);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex

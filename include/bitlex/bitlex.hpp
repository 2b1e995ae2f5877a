// The bitlex library: every mode of the five programs as functions on bytes
// in memory, with the round chosen at run time.
//
// A call names the round with a round_profile (profile_r1 .. profile_r4, or
// profile_r4f: round 4 with prefix tables, the same output faster) and its
// options with a coding_options record, whose fields are the command line's
// options (field names as in option_field_names); a field the round does not
// have must stay at its default. Options are checked as the command line
// checks them before anything is coded: a failure throws option_error with
// the reason the command line gives. A refused container throws
// decode_error with the reader's decode_status. Allocation failures throw
// std::bad_alloc. Calls share nothing: any number may run at once on
// different threads.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitlex/decode_status.hpp"
#include "bitlex/options.hpp"
#include "bitlex/parse_trace.hpp"
#include "bitlex/report.hpp"
#include "bitlex/round_profile.hpp"

#define BITLEX_API __attribute__((visibility("default")))

namespace bitlex {

using byte_view = std::span<const std::uint8_t>;
using byte_vector = std::vector<std::uint8_t>;

class BITLEX_API error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options the round refuses; what() is the reason ("-w 17: the code width
// must be 1..16"), `check` the failed check (its fault is none for a round
// that is not one of the five programs').
class BITLEX_API option_error : public error {
public:
    option_error(const option_check& c, const std::string& reason) : error(reason), check(c) {}
    option_check check;
};

// A container the readers refuse; what() is "decompression failed (...)"
// with the status's name.
class BITLEX_API decode_error : public error {
public:
    explicit decode_error(decode_status s);
    decode_status status;
};

// The reason the command line gives for a failed check, without the
// program's name: "-w 17: the code width must be 1..16", "--stale needs
// --lit", "unknown option --learn".
BITLEX_API std::string option_reason(const option_check& c);

// The container -c writes (in a checked frame with options.check). With
// options.tune, -c --tune's: the settings that tune() chooses, every field
// that differs from its default kept as it is.
BITLEX_API byte_vector compress(byte_view input, round_profile round = profile_r4f,
                                const coding_options& options = {});

// What --tune chooses (the header settings of the smallest container of a
// bounded set of candidates on a sample of the input, src/library/tune.hpp):
// the options to compress with (tune clear), and the note -c prints. The
// fields whose bit (1 << option_field) is set in `given` are kept as they
// are.
struct tune_result {
    coding_options options;
    std::string note;  // "tune chose -w 14 -L 512 ... (12 candidates on ... bytes)"
};

BITLEX_API tune_result tune(byte_view input, round_profile round = profile_r4f,
                            const coding_options& options = {}, std::uint64_t given = 0);

// The bytes of any container or checked frame, read by the last program
// among its readers (info(): round 3's program for round 3's staleness
// layout, bitlex-r4f for everything else).
BITLEX_API byte_vector decompress(byte_view container);

// The same with a limit on the output (max_output bytes, 0 for none, like
// --max-output): a container whose header claims more is refused with
// decode_status::output_limit before anything is reserved or decoded.
BITLEX_API byte_vector decompress(byte_view container, std::uint64_t max_output);

// The same on `threads` threads (as -T: 0 for every processor): the same
// bytes, or the same refusal.
BITLEX_API byte_vector decompress(byte_view container, std::uint64_t max_output, int threads);

// What --bench reports (bitlex/report.hpp: bench_result, its keys and
// values in bench_report): `passes` verified round trips (the report's times
// are the best of passes 2.., or of the one pass), the settings, the sizes
// and the run's counters. Fields a round lacks are 0.
BITLEX_API bench_result bench(byte_view input, round_profile round = profile_r4f,
                              const coding_options& options = {}, int passes = 4);

// The parse as --tokdump makes it: the tokens (the token file's values) and
// the literal side buffer (the bytes of every literal run, in order).
struct token_stream {
    std::vector<std::uint16_t> tokens;
    byte_vector literals;
    std::uint64_t raw_bits = 0;  // the tokens' widths as plain codes
    std::uint32_t dict_entries = 0;
};

BITLEX_API token_stream tokens(byte_view input, round_profile round = profile_r4f,
                               const coding_options& options = {});

// What a container is (bitlex/report.hpp: container_info, its keys and
// values in info_report), read from its header and table without decoding
// it, as --info reports it. Throws decode_error when the header or the
// table is refused.
BITLEX_API container_info info(byte_view container);

// A compression with its trace (bitlex/parse_trace.hpp): the container is
// the one compress writes; a row per options.trace_block input bytes (the
// option's range and default; each row's coded_bits filled in: its tokens at
// their final code lengths, its literal bytes at 8 bits, the table shared
// out by token count), steps when asked. The tokens kept for the rows are
// released before it returns.
struct trace_result {
    byte_vector container;
    parse_trace trace;
};

BITLEX_API trace_result trace(byte_view input, round_profile round = profile_r4f,
                              const coding_options& options = {}, bool steps = false);

// The same with the rows' block size given apart from the options (0: no
// rows), which take no trace_block; kept for one release. A call with a block
// size and no `steps` is ambiguous with the one above, so that it cannot
// silently ask for steps.
[[deprecated("the block size is options.trace_block")]] BITLEX_API trace_result
trace(byte_view input, round_profile round, const coding_options& options,
      std::uint64_t block_bytes, bool steps = false);

}  // namespace bitlex

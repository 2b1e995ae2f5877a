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

// The container -c writes (in a checked frame with options.check).
BITLEX_API byte_vector compress(byte_view input, round_profile round = profile_r4f,
                                const coding_options& options = {});

// The bytes of any container or checked frame, the reader chosen by its
// magic (a layout of round 3 read as round 3, everything else as bitlex-r4f
// reads it).
BITLEX_API byte_vector decompress(byte_view container);

// What --bench reports: `passes` verified round trips (the report's times
// are the best of passes 2.., or of the one pass), the sizes and the run's
// counters. Fields a round lacks are 0.
struct bench_result {
    std::uint64_t input_bytes = 0;
    std::uint64_t output_bytes = 0;
    double ratio = 0;
    double encode_MBps = 0;
    double decode_MBps = 0;
    std::uint64_t tokens = 0;
    std::uint32_t dict_entries = 0;
    std::uint32_t dict_cap = 0;
    std::uint32_t max_entry_len = 0;
    double avg_match_bits = 0;
    std::uint64_t dup_adds = 0;
    std::uint64_t resets = 0;
    std::uint64_t table_bytes = 0;
    std::int32_t distinct_tokens = 0;
    double entropy_bits_per_token = 0;
    std::uint64_t lit_runs = 0;
    std::uint64_t lit_bytes = 0;
    std::uint64_t virt_adds = 0;
    std::uint64_t virt_steps = 0;
    std::uint64_t stale_fills = 0;
    std::uint64_t stale_skips = 0;
    std::uint64_t stale_hyst_skips = 0;
};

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

// What a container's header says, without decoding it.
enum class container_type { legacy, huff, ans };

struct container_info {
    container_type type = container_type::legacy;
    bool checked = false;    // in a checked frame
    std::uint64_t hash = 0;  // checked: the stored XXH3 hash of the original
    std::uint64_t container_bytes = 0;
    std::uint64_t input_bytes = 0;    // the original's size
    std::uint64_t header_bytes = 0;   // of the container (inside the frame)
    std::uint64_t token_count = 0;    // huff, ans
    std::uint32_t table_entries = 0;  // huff, ans
    std::uint64_t lit_bytes = 0;      // huff, ans: the literal section
    std::uint64_t table_bytes = 0;    // huff, ans: the code table
    int round = 0;                    // the one round that reads it, 0 for any
    std::string readers;              // the programs that read it, as --info names them
    coding_options options;           // as far as the header holds them
};

// Throws decode_error when the header is refused.
BITLEX_API container_info info(byte_view container);

// A compression with its trace (core/parse_trace.hpp): the container is the
// one compress writes; rows when block_bytes > 0 (each row's coded_bits
// filled in: its tokens at their final code lengths, its literal bytes at 8
// bits, the table shared out by token count), steps when asked. The tokens
// kept for the rows are released before it returns.
struct trace_result {
    byte_vector container;
    parse_trace trace;
};

BITLEX_API trace_result trace(byte_view input, round_profile round = profile_r4f,
                              const coding_options& options = {}, std::uint64_t block_bytes = 65536,
                              bool steps = false);

}  // namespace bitlex

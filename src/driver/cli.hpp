// The command line: argument scan and parameter checks.
//
// Arguments are taken left to right. An option of the option table (core/
// option_table.hpp) that the round takes sets its field of the options
// record: a value option followed by at least one argument takes it as its
// value whatever it looks like, read like strtol (base 10, clamped to the
// 64-bit range) and kept as its low 32 bits; a flag sets its value. The mode
// words below set the mode. Later settings overwrite earlier ones. At most
// two paths: a third is a usage error. "-" is a path (standard input as the
// input, standard output as the output), and after "--" every argument is
// one, whatever it looks like. The record is then checked against
// the round (check_options), except for -d, which takes everything from the
// container. Every failed check calls usage() with its reason (the word and
// what is wrong with it) before any file is touched.
// --help and --version, except as the value of an option or after "--",
// print their text and exit with status 0 before the scan begins.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/codec_params.hpp"
#include "core/coding_options.hpp"

namespace bitlex {

enum class run_mode { none, compress, decompress, bench, tokdump, info };

// A value option's word and text as given, for the messages about it.
struct given_value {
    const char* word = nullptr;
    const char* text = nullptr;
};

struct run_options {
    run_mode mode = run_mode::none;
    coding_options options;  // the entropy stage and --check among them
    std::uint64_t set_fields = 0;  // the fields an option word set (bit option_field)
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    const char* tokdump_path = nullptr;
    bool verify = false;                    // --info --verify
    const char* trace_path = nullptr;       // --trace: -c and --bench write a trace there
    given_value given[option_field_count];  // the last value option of each field
};

// Words that take a path as their value and set no field of the options
// record (the record's fields are the option table's).
struct path_word {
    const char* name;
    const char* value_name;
    const char* run_options::*path;
    const char* meaning;
};

inline constexpr path_word path_words[] = {
    {"--trace", "FILE", &run_options::trace_path,
     "with -c or --bench: a CSV row per block of input to FILE"},
};

constexpr const path_word* path_word_of(std::string_view word) {
    for (const path_word& w : path_words)
        if (word == w.name) return &w;
    return nullptr;
}

// The words that choose the mode, in the order --help lists them. --tokdump
// takes the path of the token file as its value.
struct mode_word {
    const char* name;
    const char* value_name;  // placeholder of its value in --help; nullptr for none
    run_mode mode;
    const char* meaning;
};

inline constexpr mode_word mode_words[] = {
    {"-c", nullptr, run_mode::compress, "mode: compress the input file into the output file"},
    {"-d", nullptr, run_mode::decompress, "mode: decompress; the container says how it was made"},
    {"--bench", nullptr, run_mode::bench, "mode: four verified round trips, report on stdout"},
    {"--tokdump", "PATH", run_mode::tokdump,
     "mode: write the 16-bit tokens to PATH, statistics on stdout"},
    {"--info", nullptr, run_mode::info, "mode: what the container is, on stdout; writes no file"},
};

// The path of a standard stream, and the word after which every argument is
// a path.
inline constexpr std::string_view standard_stream = "-";
inline constexpr std::string_view end_of_options = "--";

// --verify, the one word that only qualifies a mode.
inline constexpr const char* verify_word = "--verify";
inline constexpr const char* verify_meaning =
    "with --info: also decode in memory and say if it is sound";

// A number as the command line reads one: an optional sign and decimal
// digits, nothing else (no space, no other base, no fraction). `ok` false
// for anything else; a number past the 64-bit range is `past_range`.
struct read_number {
    bool ok = false;
    bool past_range = false;
    std::int64_t value = 0;
};

read_number parse_number(std::string_view text);

// A size: a number as above, or one followed by K, M, G or T for that many
// KiB, MiB, GiB or TiB; a product past the 64-bit range is `past_range`.
read_number parse_size(std::string_view text);

// Scans and checks the arguments into `opts` and returns the round's coding
// parameters (the defaults for -d); calls usage() on any usage error and
// print_help() or print_version() when asked to.
template <round_profile P>
codec_params<P> parse_command_line(int argc, char** argv, run_options& opts);

}  // namespace bitlex

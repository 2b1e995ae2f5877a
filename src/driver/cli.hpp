// The command line: argument scan and parameter checks.
//
// Arguments are taken left to right. A value option followed by at least one
// argument takes it as its value whatever it looks like, read like strtol
// (base 10, clamped to the 64-bit range) and kept as its low 32 bits. Later
// settings overwrite earlier ones. At most two paths: a third is a usage
// error. Every failed check calls usage() before any file is touched.
// --help and --version, except as the value of an option, print their text
// and exit with status 0 before the scan begins.
#pragma once

#include <cstdint>

#include "core/codec_params.hpp"
#include "driver/coders.hpp"

namespace bitlex {

enum class run_mode { none, compress, decompress, bench, tokdump };

struct run_options {
    run_mode mode = run_mode::none;
    entropy_stage ent = entropy_stage::huff;
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    const char* tokdump_path = nullptr;
    bool check = false;  // --check: -c and --bench write checked frames
};

// Reads a value the way strtol does (base 10, leading space and sign, stops at
// the first non-digit, no digits gives 0, clamped to the 64-bit range) and
// keeps its low 32 bits.
std::int32_t parse_value(const char* text);

// Scans and checks the arguments; calls usage() on any usage error and
// print_help() or print_version() when asked to.
template <round_profile P>
void parse_command_line(int argc, char** argv, codec_params<P>& params, run_options& opts);

}  // namespace bitlex

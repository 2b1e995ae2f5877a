// The CSV file of --trace: a header line, then one row per block of input
// (core/parse_trace.hpp), written as a whole like any output.
#pragma once

#include "bitlex/parse_trace.hpp"

namespace bitlex {

// Columns: offset, bytes, tokens, code_tokens, lit_runs, lit_bytes,
// mean_match_bits (input bits per code token), coded_bits, dict_entries,
// resets, stale_observations, stale_skips, learn_adds; with `parse_columns`
// (a parse other than greedy) also mean_longest_bits (the longest match
// where a code step starts, per code token) and shorter_picks (code steps
// that took a shorter entry).
void write_trace_file(const char* path, const parse_trace& t, bool parse_columns);

}  // namespace bitlex

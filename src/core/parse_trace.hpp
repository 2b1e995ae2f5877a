// A trace of one parse along its input: what the token encoder did where.
//
// A caller that wants a trace hands the encoder a parse_trace (through its
// progress meter's `trace`); without one the encoder runs its untraced loop,
// which has no trace code at all. Two views, each asked for on its own:
//
//   rows   one row per block of `block_bytes` input bytes (block_bytes > 0):
//          the counters of the steps that start in the block, and the index
//          of its first token, from which the caller works out the block's
//          coded size once the entropy stage has fixed the code lengths (the
//          run's tokens are kept in `tokens` for that). A 1 GB input at the
//          default 64 KiB gives 16,384 rows.
//   steps  one entry per parse step (a code token, or a literal run's escape
//          pair), structure of arrays, trace_step_bytes bytes per step:
//          bit_offset (u64), match_bits (u32: bits the step consumed),
//          token (u16: the code, or the escape code for a run), literal (u8),
//          dict_entries (u32, after the step), reset (u8: the dictionary
//          was reset during the step), stale_mean (f32: mean of the
//          staleness window after the step, NaN while it is empty or off).
//          The arrays grow by doubling, so a run holds at most twice that.
#pragma once

#include <cstdint>
#include <vector>

#include "core/token.hpp"

namespace bitlex {

struct trace_row {
    std::uint64_t offset = 0;        // first input byte of the block
    std::uint64_t bytes = 0;         // input bytes of the block
    std::uint64_t tokens = 0;        // tokens of its steps (an escape pair counts 2)
    std::uint64_t code_tokens = 0;   // code tokens
    std::uint64_t lit_runs = 0;      // literal runs
    std::uint64_t lit_bytes = 0;     // bytes of those runs
    std::uint64_t code_bits = 0;     // input bits the code tokens matched
    std::uint32_t dict_entries = 0;  // entries after the block's last step
    std::uint64_t resets = 0;
    std::uint64_t stale_observations = 0;  // match lengths fed to the staleness window
    std::uint64_t stale_skips = 0;         // resets the staleness gate declined
    std::uint64_t learn_adds = 0;          // entries added by learning passes
    std::uint64_t first_token = 0;         // index of the block's first token
    double coded_bits = 0;                 // filled in by the caller after the entropy stage
};

struct trace_steps {
    std::vector<std::uint64_t> bit_offset;
    std::vector<std::uint32_t> match_bits;
    std::vector<token> token_value;
    std::vector<std::uint8_t> literal;
    std::vector<std::uint32_t> dict_entries;
    std::vector<std::uint8_t> reset;
    std::vector<float> stale_mean;
};

inline constexpr std::uint64_t trace_step_bytes = 8 + 4 + 2 + 1 + 4 + 1 + 4;

struct parse_trace {
    std::uint64_t block_bytes = 0;  // rows of this many input bytes; 0: no rows
    bool steps = false;             // one entry per parse step
    std::vector<trace_row> rows;
    trace_steps step;
    std::vector<token> tokens;  // with rows: the run's tokens
};

}  // namespace bitlex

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
//          run's token count, and for huff and ans its tokens, are kept
//          for that). A 1 GB input at the
//          default 64 KiB gives 16,384 rows.
//   steps  one entry per parse step (a code token, or a literal run's escape
//          pair), structure of arrays, trace_step_bytes bytes per step:
//          bit_offset (u64), match_bits (u32: bits the step consumed),
//          token (u16: the code, or the escape code for a run), literal (u8),
//          dict_entries (u32, after the step), reset (u8: the dictionary
//          was reset during the step), stale_mean (f32: mean of the
//          staleness window after the step, NaN while it is empty or off),
//          longest_bits (u32: the longest match where the step starts; a
//          code step of the flexible or optimal parse that took a shorter
//          entry has match_bits below it).
//          The arrays grow by doubling (in place, where the address space
//          allows), so a run holds at most twice that, plus up to a 2 MiB
//          huge page per array.
#pragma once

#include <cstdint>
#include <vector>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"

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
    std::uint64_t longest_bits = 0;        // the longest matches where its code steps start
    std::uint64_t shorter_picks = 0;       // code steps that took a shorter entry
    std::uint64_t first_token = 0;         // index of the block's first token
    double coded_bits = 0;                 // filled in by the caller after the entropy stage
};

// The per-step columns: `count` steps in arrays of room for `capacity`.
// Each column is an array of its own (core/alloc.hpp), so that a long run's
// columns sit in huge pages and grow in place.
struct trace_steps {
    std::uint64_t count = 0;
    std::uint64_t capacity = 0;
    owned_array<std::uint64_t> bit_offset;
    owned_array<std::uint32_t> match_bits;
    owned_array<token> token_value;
    owned_array<std::uint8_t> literal;
    owned_array<std::uint32_t> dict_entries;
    owned_array<std::uint8_t> reset;
    owned_array<float> stale_mean;
    owned_array<std::uint32_t> longest_bits;
};

inline constexpr std::uint64_t trace_step_bytes = 8 + 4 + 2 + 1 + 4 + 1 + 4 + 4;

struct parse_trace {
    std::uint64_t block_bytes = 0;  // rows of this many input bytes; 0: no rows
    bool steps = false;             // one entry per parse step
    std::vector<trace_row> rows;
    trace_steps step;
    std::uint64_t token_count = 0;  // with rows: the run's tokens
    std::vector<token> tokens;      // with rows, for huff and ans: the tokens themselves
};

}  // namespace bitlex

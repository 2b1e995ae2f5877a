// The writers' recorder of a parse_trace (core/parse_trace.hpp): a traced
// parse loop (the token encoder's, the legacy writer's) calls step_begin
// before each step and step_end after it.
//
// Rows are closed from the run's own counters: a row's figures are the
// differences of the counters between its first step and the first step of
// a later block, so the recorder keeps one snapshot of them (`at`) and the
// match bits of the row's code tokens. A step belongs to the block in which
// it starts; blocks in which no step starts (inside a long literal run) get
// rows with no tokens. Only the traced loop includes any of this.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/dict.hpp"
#include "core/parse_trace.hpp"

namespace bitlex {

template <round_profile P>
struct step_recorder {
    parse_trace& t;
    std::uint64_t nbits;
    std::uint64_t block_bits;    // 0 without rows
    std::uint64_t row_end;       // first bit past the open row's block
    std::uint64_t code_bits = 0; // of the open row
    dict_counters<P> at{};       // the counters when the open row began
    std::uint64_t first_token = 0;
    std::uint64_t resets_before = 0;  // at the step's start

    step_recorder(parse_trace& trace, std::uint64_t input_bits)
        : t(trace), nbits(input_bits), block_bits(trace.block_bytes * 8), row_end(block_bits) {
        // Room for a step per 4 input bits up front (a parse takes more than
        // that per step but on noise), so that the arrays rarely move; the
        // pages no step reaches are never touched.
        if (t.steps) reserve_steps(t.step, input_bits / 4 + 64);
    }

    static void reserve_steps(trace_steps& s, std::uint64_t n) {
        s.bit_offset.reserve(n);
        s.match_bits.reserve(n);
        s.token_value.reserve(n);
        s.literal.reserve(n);
        s.dict_entries.reserve(n);
        s.reset.reserve(n);
        s.stale_mean.reserve(n);
    }

    void close_row(const dict_state<P>& d, std::uint64_t token_count) {
        trace_row r;
        r.offset = t.rows.size() * t.block_bytes;
        const std::uint64_t len = nbits / 8;
        r.bytes = len - r.offset < t.block_bytes ? len - r.offset : t.block_bytes;
        r.tokens = d.counters.tokens - at.tokens;
        r.lit_runs = d.counters.lit_runs - at.lit_runs;
        r.code_tokens = r.tokens - 2 * r.lit_runs;
        r.lit_bytes = d.counters.lit_bytes - at.lit_bytes;
        r.code_bits = code_bits;
        r.dict_entries = d.dict_entries;
        r.resets = d.counters.resets - at.resets;
        if constexpr (P.round >= 2) r.learn_adds = d.counters.virt_adds - at.virt_adds;
        if constexpr (P.round >= 3) {
            if (d.gate.stale > 0)
                r.stale_observations =
                    r.code_tokens + (d.counters.virt_steps - at.virt_steps);
            r.stale_skips = d.counters.stale_skips - at.stale_skips;
        }
        if constexpr (P.round >= 4) r.stale_skips += d.counters.stale_hyst_skips - at.stale_hyst_skips;
        r.first_token = first_token;
        t.rows.push_back(r);
        at = d.counters;
        code_bits = 0;
        first_token = token_count;
    }

    // Before the step that starts at bit `pos`, the run having written
    // `token_count` tokens so far.
    void step_begin(const dict_state<P>& d, std::uint64_t pos, std::uint64_t token_count) {
        if (block_bits) {
            while (pos >= row_end) {
                close_row(d, token_count);
                row_end += block_bits;
            }
        }
        resets_before = d.counters.resets;
    }

    // After the step that started at `pos`, consumed `bits` and wrote the
    // code `code` (or an escape pair when `literal`).
    void step_end(const dict_state<P>& d, std::uint64_t pos, std::uint64_t bits, token code,
                  bool literal) {
        if (!literal) code_bits += bits;
        if (!t.steps) return;
        trace_steps& s = t.step;
        s.bit_offset.push_back(pos);
        s.match_bits.push_back(static_cast<std::uint32_t>(bits));
        s.token_value.push_back(code);
        s.literal.push_back(literal);
        s.dict_entries.push_back(d.dict_entries);
        s.reset.push_back(d.counters.resets != resets_before);
        float mean = NAN;
        if constexpr (P.round >= 3) {
            if (d.gate.stale > 0 && d.gate.filled > 0)
                mean = static_cast<float>(static_cast<double>(d.gate.sum) / d.gate.filled);
        }
        s.stale_mean.push_back(mean);
    }

    // A writer without a token array (the legacy writer) keeps each code
    // for the rows' coded sizes here.
    void keep_code(token code) {
        if (block_bits) t.tokens.push_back(code);
    }

    // After the last step: the rows up to the input's end, and the tokens
    // kept for the rows' coded sizes (`tokens` null: kept by keep_code).
    void finish(const dict_state<P>& d, const token* tokens, std::uint64_t token_count) {
        if (!block_bits) return;
        while (t.rows.size() * block_bits < nbits) close_row(d, token_count);
        if (tokens) t.tokens.assign(tokens, tokens + token_count);
    }
};

}  // namespace bitlex
